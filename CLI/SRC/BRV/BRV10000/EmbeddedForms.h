#pragma once
// The form descriptions of the package (the *.dfm files of this folder),
// compiled into the library by EmbedForms.cmake.

#include <string_view>

namespace PKG_BRV10395 {

// The text of the description named by its file name ("Cli_Brv10395.dfm").
// Throws std::logic_error when no such file was compiled in.
std::string_view EmbeddedFormText(std::string_view fileName);

}  // namespace PKG_BRV10395
