#include "web/PageText.h"

#include <array>
#include <cctype>
#include <string_view>

namespace web {

const char* const kHiddenText = "Não foi possível concluir a operação. Tente novamente.";

namespace {

bool PathChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '~';
}

// Where a path may begin: the start of the text or after a space, a quote,
// a bracket or a separator ("arquivo: /tmp/x", "'/etc/x'", "(/var/x)").
bool PathMayStartAfter(char c) {
  return std::isspace(static_cast<unsigned char>(c)) ||
         std::string_view("'\"`([{<:=,;").find(c) != std::string_view::npos;
}

}  // namespace

bool HoldsInternalText(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && !PathMayStartAfter(text[i - 1])) continue;
    std::size_t at = i;
    if (text[at] == '~' && at + 1 < text.size() && text[at + 1] == '/') ++at;
    if (text[at] == '/' && at + 1 < text.size() && PathChar(text[at + 1])) return true;
  }
  // What a library writes of itself: a C++ type, a JSON parser's message.
  static constexpr std::array<std::string_view, 3> kMarkers = {"std::", "[json.exception", "basic_string"};
  for (std::string_view m : kMarkers)
    if (text.find(m) != std::string::npos) return true;
  return false;
}

std::string PageText(const std::string& text) { return HoldsInternalText(text) ? kHiddenText : text; }

void ScrubTexts(nlohmann::json& fields) {
  if (!fields.is_object()) return;
  for (const char* key : {"caption", "text", "prompt"}) {
    auto it = fields.find(key);
    if (it != fields.end() && it->is_string()) *it = PageText(it->get<std::string>());
  }
}

}  // namespace web
