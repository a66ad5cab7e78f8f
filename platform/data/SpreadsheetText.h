#pragma once
// SpreadsheetText: the one rule for text cells in every CSV the system
// writes and reads back. A spreadsheet takes a cell that begins with '=',
// '+', '-', '@', a tab or a carriage return as a formula (or a DDE call), so
// a name or a code such as "=HYPERLINK(...)" would run when the file is
// opened. Such a text is written with a leading apostrophe, the mark that
// tells a spreadsheet "text follows". A text that itself begins with an
// apostrophe gets one more, so that a reader can tell the mark from the
// text: the mark is removed only when the character after it is one of the
// seven above (the apostrophe included), and any other text reads as it is.
//
// Only text cells go through it: a number (a numeric field's "-5" or
// "-1.234,50") is a number to the spreadsheet and is written as it is.

#include <string>
#include <string_view>

namespace platform::data {

// The text as a CSV cell holds it (before any quoting for separators).
std::string GuardSpreadsheetText(std::string_view text);

// The text a guarded cell stands for; the inverse of GuardSpreadsheetText
// for every text, and a cell without the mark (a hand-written "'abc")
// unchanged.
std::string UnguardSpreadsheetText(std::string_view cell);

}  // namespace platform::data
