/*
 * Small helpers for the screens: text trimming and padding, messages, a nested progress window and
 * shortcuts to Settings. The progress calls share one depth counter, so only the outermost close
 * hides the window; the other functions keep no state here.
 */
#include "services/HouseUtils.h"

#include "platform/ui/Abort.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "services/Settings.h"

namespace services {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string Trim(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Open ActiveShowAvi calls (user-interface thread only).
int showAviDepth = 0;

}  // namespace

void MensErro(const std::string& text, bool abortAction) {
  platform::ui::app().ShowMessage(platform::ui::mtError, text);
  if (abortAction) platform::ui::SilentAbort();
}

std::string Ajusta(const std::string& text, int width) {
  std::string trimmed = Trim(text);
  // Returning here when the text already fills width also keeps the subtraction below from
  // wrapping: "12345" with width 4 comes back unchanged, as does any text with a zero or negative
  // width.
  if (trimmed.empty() || static_cast<int>(trimmed.size()) >= width) return trimmed;
  return std::string(static_cast<std::size_t>(width) - trimmed.size(), '0') + trimmed;
}

bool EmptyString(const std::string& text) {
  for (char c : text)
    if (!IsBlank(c)) return false;
  return true;
}

// An ordinary function, so both values are evaluated before the call, whichever one is returned.
platform::data::Variant iif(bool cond, const platform::data::Variant& whenTrue,
                            const platform::data::Variant& whenFalse) {
  return cond ? whenTrue : whenFalse;
}

void DestroiColuna(platform::ui::DataGrid& grid, const std::string& fieldName) { grid.RemoveColumn(fieldName); }

void ActiveShowAvi(platform::ui::Form* /*mainForm*/, int kind, const std::string& text) {
  platform::ui::app().ShowProgress(kind, text);
  ++showAviDepth;
}

void DeactiveShowAvi() {
  // Keeps the depth from going negative, which would leave a later ActiveShowAvi miscounted.
  if (showAviDepth == 0) return;
  if (--showAviDepth == 0) platform::ui::app().HideProgress();
}

int ShowAviDepth() { return showAviDepth; }

std::string WebURL() { return Settings::Instance().Host(); }
int WebPort() { return Settings::Instance().Port(); }
std::string Operador() { return Settings::Instance().Operator(); }

}  // namespace services
