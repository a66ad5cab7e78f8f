#pragma once
// PageText: what of the host's texts a page may show. The screen's own
// messages (its questions, its checks, the server's refusals) pass as they
// are; a text that names a file or folder of the machine the host runs on
// (a settings error, a file it could not write) or that is a library's
// own wording is replaced by one general message in the screen's
// language, so that no server path or internal text reaches a browser.

#include <string>

#include <nlohmann/json.hpp>

namespace web {

// The general message that stands for a text the page may not show.
extern const char* const kHiddenText;

// True when the text names an absolute path (/x..., ~/x...) or holds a
// library's internal wording.
bool HoldsInternalText(const std::string& text);

// The text itself, or kHiddenText.
std::string PageText(const std::string& text);

// An event or an open dialog's description (the driver's `dialog`,
// `messagebox`, `message`, `input` fields, or the state's `dialog`) with its
// caption, text and prompt through PageText.
void ScrubTexts(nlohmann::json& fields);

}  // namespace web
