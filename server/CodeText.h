#pragma once
// CodeText: the small text rules of codes that the argument checks and the
// methods share.

#include <string>

namespace server::code_text {

// Blanks and tabs trimmed at both ends.
std::string trim(const std::string& s);
// Not empty, and ASCII digits only.
bool allDigits(const std::string& s);
// U+0000..U+001F and U+007F. In UTF-8 these bytes stand only for themselves.
// PostgreSQL cuts a text parameter at a NUL where SQLite keeps it, so a code
// that holds one would name one row in C++ and another in the database.
bool hasControl(const std::string& s);
// The text in double quotes, for messages.
std::string quoted(const std::string& s);
// A branch code in the form the server keeps it: blanks trimmed, letters
// upper case, one to three digits padded with zeros to four ("1" -> "0001").
std::string normaliseBranch(const std::string& code);

}  // namespace server::code_text
