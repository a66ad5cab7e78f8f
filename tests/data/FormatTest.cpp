/*
 * Tests number formatting, number parsing and edit masks directly, without a dataset. By default
 * numbers use '.' for thousands and ',' for decimals, and NumberLocale::Plain() turns to a decimal
 * point without grouping. Two parsers are covered: ParseUserNumber, and the stricter
 * ParseTypedNumber, which also limits the decimals. Edit masks are checked for display, for
 * accepting single characters and for turning edited text back into a value.
 */
#include <gtest/gtest.h>

#include "platform/data/DataError.h"
#include "platform/data/EditMask.h"
#include "platform/data/NumberFormat.h"

using namespace platform::data;

TEST(NumberFormat, Formats) {
  struct Case {
    const char* fmt;
    double v;
    const char* text;
  };
  // Sections split by ';' serve positive, negative and zero values. A negative section supplies
  // its own sign, so -5 gives "(5,00)", while -0.001 rounds to zero and loses its minus. '#' drops
  // a zero that '0' would print, hence ",5".
  const Case cases[] = {
      {"#,##0.00", 1234.56, "1.234,56"},
      {"#,##0.00", 0, "0,00"},
      {"#,##0.00", -1234.5, "-1.234,50"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.00", -0.001, "0,00"},
      {"#,##0.00", 0.125, "0,13"},
      {"0.00", 1234.5, "1234,50"},
      {"#,##0", 1234.5, "1.235"},
      {"#,##0", 999.4, "999"},
      {"0", 0.5, "1"},
      {"#.##", 0.5, ",5"},
      {"000", 7, "007"},
      {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
      {"0.00;-0.00;\"zero\"", 0, "zero"},
      {"\"R$ \"#,##0.00", 10, "R$ 10,00"},
      {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.text) << c.fmt << " " << c.v;
  // The plain locale leaves out the grouping even though the format asks for it.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.56, NumberLocale::Plain()), "1234.56");
  // The sum is slightly above 0.3 in binary, and the general format rounds that noise away.
  EXPECT_EQ(FormatGeneral(0.1 + 0.2), "0,3");
  EXPECT_EQ(FormatGeneral(-2.5), "-2,5");
  EXPECT_EQ(FormatGeneral(1e20), "100000000000000000000");
}

TEST(NumberFormat, ParseUserNumber) {
  EXPECT_DOUBLE_EQ(ParseUserNumber("-1.234.567,8"), -1234567.8);
  // A leading '+' is accepted here, although a float field refuses the same text from the user.
  EXPECT_DOUBLE_EQ(ParseUserNumber("+3"), 3);
  EXPECT_DOUBLE_EQ(ParseUserNumber("1234.5", NumberLocale::Plain()), 1234.5);
  EXPECT_THROW(ParseUserNumber("1,5", NumberLocale::Plain()), DataError);
  EXPECT_THROW(ParseUserNumber(""), DataError);
  EXPECT_THROW(ParseUserNumber("12.34,5"), DataError);  // bad grouping
  EXPECT_THROW(ParseUserNumber("1e5"), DataError);
}

TEST(NumberFormat, TypedNumbersFollowOneRule) {
  struct Good {
    const char* text;
    double v;
  };
  // The second argument is the greatest number of decimals. Spaces around the number are ignored,
  // but one inside it, as in "1 234", is refused.
  for (const Good& c : {Good{"1.234", 1234},
                        {"1.234.567,89", 1234567.89},
                        {"-12,5", -12.5},
                        {"1234,56", 1234.56},
                        {" 7 ", 7},
                        {"0,1", 0.1},
                        {",25", 0.25}})
    EXPECT_DOUBLE_EQ(ParseTypedNumber(c.text, 2), c.v) << c.text;
  // A '.' that is no thousands grouping is refused, never read as a decimal point.
  for (const char* bad : {"12.50", "1234.56", "1.2.3", "1,2,3", "1.23", "12.3456", "1.234.56", "", "-", "1,", "--1",
                          "1-", "1 234", "1e5"}) {
    try {
      ParseTypedNumber(bad, 2);
      ADD_FAILURE() << bad;
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' não é um valor numérico válido");
    }
  }
  // Money keeps two decimals: a third is refused rather than rounded away.
  EXPECT_DOUBLE_EQ(ParseTypedNumber("1,23", 2), 1.23);
  try {
    ParseTypedNumber("1,239", 2);
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()), "'1,239' tem mais de 2 casas decimais");
  }
  // A limit of -1 means that any number of decimals is accepted.
  EXPECT_DOUBLE_EQ(ParseTypedNumber("1,239", -1), 1.239);
  EXPECT_EQ(DecimalsOf("#,##0.00"), 2);
  EXPECT_EQ(DecimalsOf("#,##0"), 0);
  // The quoted '.' is skipped and the first section decides, so the result is 1 and not the 3 of
  // the negative section.
  EXPECT_EQ(DecimalsOf("\"R$ .\"0.0;(0.000)"), 1);
  // An empty format sets no number of decimals. The -1 has the same meaning as a limit for
  // ParseTypedNumber.
  EXPECT_EQ(DecimalsOf(""), -1);
}

TEST(EditMask, TreeCodeMask) {
  EditMask m("9.99.999;1;_");
  EXPECT_TRUE(m.SaveLiterals());
  EXPECT_EQ(m.BlankChar(), '_');
  // Literals count: six digits and two dots.
  EXPECT_EQ(m.MaxChars(), 8);
  EXPECT_EQ(m.FormatForDisplay("1.01.001"), "1.01.001");
  // The missing part is filled with the dot and three blanks, whereas an empty value stays empty
  // and shows no mask.
  EXPECT_EQ(m.FormatForDisplay("1.01"), "1.01.___");
  EXPECT_EQ(m.FormatForDisplay(""), "");
  EXPECT_TRUE(m.IsLiteral(1));
  // Position 1 is a dot, so input moves on to position 2.
  EXPECT_EQ(m.NextInputPosition(1), 2);
  EXPECT_EQ(m.AcceptChar("", 0, '5'), '5');
  EXPECT_EQ(m.AcceptChar("", 0, 'x'), std::nullopt);
  EXPECT_EQ(m.AcceptChar("", 1, '5'), std::nullopt);  // literal position
  EXPECT_EQ(m.AcceptChar("", 8, '5'), std::nullopt);  // past the end
  EXPECT_EQ(m.ValueFromEditText("1.01.001"), "1.01.001");
  // Blanks and the dots behind the last typed digit are removed, leaving "1".
  EXPECT_EQ(m.ValueFromEditText("1.__.___"), "1");
  EXPECT_TRUE(m.IsComplete("_.__.___"));  // all optional
}

TEST(EditMask, UpperCaseAlphaNumericWithoutLiterals) {
  EditMask m(">aaaa;0; ");
  EXPECT_FALSE(m.SaveLiterals());
  EXPECT_EQ(m.BlankChar(), ' ');
  EXPECT_EQ(m.MaxChars(), 4);
  // '>' turns letters into upper case. The slots accept letters and digits, and refuse '-'.
  EXPECT_EQ(m.AcceptChar("", 0, 'b'), 'B');
  EXPECT_EQ(m.AcceptChar("", 3, '7'), '7');
  EXPECT_EQ(m.AcceptChar("", 1, '-'), std::nullopt);
  EXPECT_EQ(m.AcceptChar("ABCD", 4, 'e'), std::nullopt);
}

TEST(EditMask, RequiredSlotsLiteralsAndCase) {
  EditMask m("00/00/0000;0;_");
  // Literals are not saved with this mask: the value is eight digits, and the slashes are added
  // for display and removed again on the way back.
  EXPECT_EQ(m.FormatForDisplay("31012009"), "31/01/2009");
  EXPECT_EQ(m.ValueFromEditText("31/01/2009"), "31012009");
  EXPECT_TRUE(m.IsComplete("31/01/2009"));
  // '0' slots must be filled, unlike the '9' slots of the tree code mask.
  EXPECT_FALSE(m.IsComplete("31/01/20__"));
  // After C++ escaping the mask holds a single backslash, which makes the '-' a literal. Neither
  // '<' nor the backslash takes a position, so the count is four.
  EditMask c("<LL\\-C;1;_");
  EXPECT_EQ(c.MaxChars(), 4);
  EXPECT_EQ(c.AcceptChar("", 0, 'Q'), 'q');
  EXPECT_TRUE(c.IsLiteral(2));
  EXPECT_EQ(c.AcceptChar("", 3, '#'), '#');
  // A default mask is empty and passes text through unchanged.
  EXPECT_TRUE(EditMask().Empty());
  EXPECT_EQ(EditMask().FormatForDisplay("abc"), "abc");
}
