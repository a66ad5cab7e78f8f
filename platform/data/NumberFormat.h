#pragma once
// Number texts as the user sees and types them.
//
// Format strings (as display formats of float fields use them):
//   '0'  digit, always shown        '#'  digit, shown when significant
//   '.'  decimal separator here     ','  (anywhere before '.') group thousands
//   "x" or 'x'  literal text        ';'  sections: positive;negative;zero
//   any other character is literal. Rounding is half away from zero on the
//   value's 15 significant digits ("#,##0.00": 1234.565 gives "1.234,57").

#include <string>

namespace platform::data {

struct NumberLocale {
  char decimalSeparator = ',';
  char thousandSeparator = '.';
  // Portuguese (Brazil): 1.234,56 — the default everywhere.
  static NumberLocale PtBr() { return {}; }
  // Plain wire form: 1234.56, no grouping.
  static NumberLocale Plain() { return {'.', '\0'}; }
};

// value formatted with format; an empty format gives FormatGeneral.
std::string FormatFloat(const std::string& format, double value, const NumberLocale& locale = NumberLocale::PtBr());

// Shortest exact text of value with the locale's decimal separator and no
// grouping: 1234.5 gives "1234,5", 3.0 gives "3".
std::string FormatGeneral(double value, const NumberLocale& locale = NumberLocale::PtBr());

// A number typed by a user: optional sign, digits, the locale's decimal
// separator and thousand separators ("1.234,56", "150", "150,5"). With the
// pt-BR locale a text without ',' may use '.' as decimal point ("150.5"),
// except that dots splitting proper groups of three digits are thousand
// separators ("1.500" is 1500, "1.234.567" is 1234567). Blanks around the
// text are ignored. Throws DataError "'abc' não é um valor numérico válido"
// on anything else, including an empty text.
double ParseUserNumber(const std::string& text, const NumberLocale& locale = NumberLocale::PtBr());

// A value typed into a cell, by one rule: an optional leading '-', digits,
// the locale's thousand separator only between proper groups of three
// ("1.234", "1.234.567"), and the decimal separator with at least one
// digit after it ("1.234,56"). maxDecimals >= 0 refuses more decimals than
// that ("1,239" with 2). Blanks around the text are ignored. Throws
// DataError naming the text on anything else ("12.50", "1234.56", "1.2.3",
// "1,2,3", an empty text).
double ParseTypedNumber(const std::string& text, int maxDecimals, const NumberLocale& locale = NumberLocale::PtBr());

// How many decimals a display format shows (the digits after its '.', in
// the first section); -1 for the general format ("") that shows them all.
int DecimalsOf(const std::string& format);

}  // namespace platform::data
