#pragma once
// The house utility functions the screens call by name.

#include <string>

#include "platform/data/Variant.h"

namespace platform::ui {
class DataGrid;
class Form;
}  // namespace platform::ui

namespace services {

// Shows text as an error message (only OK, FrontEnd::ShowMessage). With
// abortAction true it then raises the silent abort (platform::ui::Abort):
// the running user action ends with no further message, and MensErro does
// not return. With false it returns after the message.
void MensErro(const std::string& text, bool abortAction);

// Trims blanks, then pads with zeros on the left to width: "12" -> "0012",
// "  7 " -> "0007". A longer trimmed text stays as it is; an empty or
// blank text gives "".
std::string Ajusta(const std::string& text, int width);

// True for an empty text or one of blanks only (spaces, tabs, line ends).
bool EmptyString(const std::string& text);

// whenTrue when cond holds, else whenFalse.
platform::data::Variant iif(bool cond, const platform::data::Variant& whenTrue,
                            const platform::data::Variant& whenFalse);

// Removes the grid's column bound to fieldName; nothing when none is.
void DestroiColuna(platform::ui::DataGrid& grid, const std::string& fieldName);

// The progress window (kinds 1 and 6 are used; text optional). Calls nest:
// the window shows on the first ActiveShowAvi (a nested call shows the new
// kind and text) and hides when DeactiveShowAvi has been called as often;
// an unpaired DeactiveShowAvi does nothing. mainForm only says which form
// the window belongs to (may be null).
void ActiveShowAvi(platform::ui::Form* mainForm, int kind, const std::string& text = "");
void DeactiveShowAvi();
// How many ActiveShowAvi calls are open (0: the window is hidden).
int ShowAviDepth();

// Server host and port, and the signed-in operator's code (Settings).
std::string WebURL();
int WebPort();
std::string Operador();

}  // namespace services
