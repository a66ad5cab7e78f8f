/*
 * Checks what typed fields accept, refuse and display: ranges, sizes, typed numbers with a decimal
 * comma, masks, dates and booleans. The fixture loads one row and puts it in Edit, because a field
 * refuses assignment in Browse. Values go in through the typed setters, SetValue or
 * SetTextFromUser, and come back as the stored value or as display text. Where a refusal is
 * followed by a read, the earlier value must still be there.
 */
#include <gtest/gtest.h>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"

using namespace platform::data;

namespace {

class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    testdata::DefineProdDesp(ds);
    ds.SetData(Variant(testdata::ProdDespPacket(1)));
    // The cast gives null if the field is of another type, which the range test asserts before
    // using the pointer.
    jan = dynamic_cast<FloatField*>(&ds.FieldByName("VRORCAMENTOJAN"));
    name = dynamic_cast<StringField*>(&ds.FieldByName("NMPRODUTO"));
    ds.Edit();
  }
  ClientDataSet ds{"cdsProdDesp"};
  FloatField* jan = nullptr;
  StringField* name = nullptr;
};

}  // namespace

TEST_F(Fields, MonthRangeIsZeroTo999999999) {
  ASSERT_NE(jan, nullptr);
  // Gives the first refused case a known value to fall back to.
  jan->SetAsFloat(5);
  struct Case {
    double v;
    bool ok;
    const char* msg;
  };
  // Both bounds are inclusive. The message prints the refused value with a decimal comma, so -0.01
  // appears as -0,01.
  const Case cases[] = {
      {-1, false, "O valor -1 não está no intervalo de 0 a 999999999."},
      {1000000000, false, "O valor 1000000000 não está no intervalo de 0 a 999999999."},
      {-0.01, false, "O valor -0,01 não está no intervalo de 0 a 999999999."},
      {0, true, ""},
      {999999999, true, ""},
      {123.45, true, ""},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, since accepted cases change the value that a later refusal must
    // keep.
    double before = jan->AsFloat();
    try {
      jan->SetAsFloat(c.v);
      EXPECT_TRUE(c.ok) << c.v;
      EXPECT_EQ(jan->AsFloat(), c.v);
    } catch (const RangeError& e) {
      EXPECT_FALSE(c.ok) << c.v;
      EXPECT_EQ(std::string(e.what()), c.msg);
      EXPECT_EQ(jan->AsFloat(), before) << "value kept after refusal";
    }
  }
  // Every way of assigning goes through the check.
  EXPECT_THROW(jan->SetTextFromUser("-1"), RangeError);
  // An integer Variant is held to the same range as a float.
  EXPECT_THROW(jan->SetValue(Variant(std::int64_t{1000000000})), RangeError);
  EXPECT_THROW(jan->SetAsString("1.000.000.000"), RangeError);
}

TEST_F(Fields, NoRangeWhenBothBoundsAreZero) {
  auto* v = dynamic_cast<FloatField*>(&ds.FieldByName("CDVERSORCAOP"));
  // With minimum and maximum both 0 the field has no limit, so -5 is accepted. Setting 1 and 3
  // switches the check on; it applies to later assignments and does not refuse the -5 already
  // stored.
  v->SetAsFloat(-5);
  EXPECT_EQ(v->AsFloat(), -5);
  v->SetMinValue(1);
  v->SetMaxValue(3);
  EXPECT_THROW(v->SetAsFloat(0.5), RangeError);
}

TEST_F(Fields, FloatDisplayTexts) {
  struct Case {
    double v;
    const char* text;
  };
  // The display format groups thousands and keeps two decimals, with halves rounded up: 0.005
  // gives 0,01 and 1234.565 gives 1.234,57.
  const Case cases[] = {
      {1234.56, "1.234,56"}, {0, "0,00"},    {999999999, "999.999.999,00"}, {0.005, "0,01"}, {1234.565, "1.234,57"},
      {100, "100,00"},       {12.3, "12,30"}};
  for (const auto& c : cases) {
    jan->SetAsFloat(c.v);
    EXPECT_EQ(jan->DisplayText(), c.text) << c.v;
  }
  // A cleared field reads as 0.0 but displays as empty text, whereas a stored 0 displays as 0,00.
  // Only IsNull or the display text tells them apart.
  jan->Clear();
  EXPECT_TRUE(jan->IsNull());
  EXPECT_EQ(jan->DisplayText(), "");
  EXPECT_EQ(jan->AsFloat(), 0.0);
  auto* ver = &ds.FieldByName("CDVERSORCAOP");
  ver->SetAsFloat(3.0);
  EXPECT_EQ(ver->AsString(), "3");  // plain text, as the version test reads it
  EXPECT_EQ(ver->DisplayText(), "3");
  // This field displays without grouping or fixed decimals, but still with a decimal comma.
  ver->SetAsFloat(1234.5);
  EXPECT_EQ(ver->DisplayText(), "1234,5");
}

TEST_F(Fields, UserTextForFloatFields) {
  struct Case {
    const char* text;
    double v;
  };
  // A '.' groups thousands, so "1.500" is 1500 and not 1.5. Outer spaces are ignored and the digit
  // before the comma may be left out.
  const Case good[] = {{"1.234,56", 1234.56}, {"150", 150}, {"150,5", 150.5}, {"1.500", 1500},
                       {" 42 ", 42},          {"0,00", 0},  {",5", 0.5},      {"1.234.567,8", 1234567.8}};
  for (const auto& c : good) {
    jan->SetTextFromUser(c.text);
    EXPECT_DOUBLE_EQ(jan->AsFloat(), c.v) << c.text;
  }
  // Empty text clears the field and is not treated as a malformed number.
  jan->SetTextFromUser("");
  EXPECT_TRUE(jan->IsNull());
  // The marker value that each refused text below must leave in place.
  jan->SetAsFloat(8);
  // One rule for typed numbers: a '.' only between groups of three.
  for (const char* bad :
       {"abc", "1,2,3", "12a", "1.23.4", "-", "1..2", "150.5", "12.50", "1234.56", "1.2.3", "1,", "+3"}) {
    try {
      jan->SetTextFromUser(bad);
      ADD_FAILURE() << bad;
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' não é um valor numérico válido");
    }
    EXPECT_EQ(jan->AsFloat(), 8);
  }
}

TEST_F(Fields, StringSizeIsEnforcedOnAssignment) {
  name->SetAsString(std::string(50, 'x'));
  EXPECT_EQ(name->AsString().size(), 50u);
  // Text that is too long is refused whole and not cut to fit.
  EXPECT_THROW(name->SetAsString(std::string(51, 'x')), DataError);
  EXPECT_EQ(name->AsString(), std::string(50, 'x'));
  // Size counts characters, not bytes.
  auto& cd = ds.FieldByName("CDFILIAL");
  // Four characters but six bytes in UTF-8. It fits, and a fifth character is refused.
  cd.SetAsString("ação");
  EXPECT_EQ(cd.AsString(), "ação");
  EXPECT_THROW(cd.SetAsString("açãoo"), DataError);
  // Numbers assigned to a string field become their plain text.
  cd.SetValue(Variant(12));
  EXPECT_EQ(cd.AsString(), "12");
}

TEST_F(Fields, TreeCodeMaskInDisplayText) {
  auto* code = dynamic_cast<StringField*>(&ds.FieldByName("CDARVPROD"));
  code->SetEditMask("9.99.999;1;_");
  code->SetAsString("1.01.001");
  EXPECT_EQ(code->DisplayText(), "1.01.001");
  EXPECT_EQ(code->AsString(), "1.01.001");
  // Unfilled slots and the separator left at the end are removed before storing, so "2.03.___"
  // becomes "2.03". Display puts them back from the mask.
  code->SetTextFromUser("2.03.___");
  EXPECT_EQ(code->AsString(), "2.03");
  EXPECT_EQ(code->DisplayText(), "2.03.___");
  code->SetEditMask(">aaaa;0; ");
  code->SetAsString("AB12");
  EXPECT_EQ(code->DisplayText(), "AB12");
}

TEST_F(Fields, ReadOnlyAndConversionsRefuse) {
  name->SetReadOnly(true);
  EXPECT_THROW(name->SetAsString("x"), DataError);
  // This field is not read-only, so these refusals come from values that cannot become a number.
  EXPECT_THROW(jan->SetValue(Variant::array({1, 2})), DataError);
  EXPECT_THROW(jan->SetValue(Variant(DateTime{})), DataError);
  EXPECT_THROW(jan->SetAsFloat(std::numeric_limits<double>::infinity()), DataError);
}

TEST(FieldTypes, IntegerDateTimeBoolean) {
  ClientDataSet ds("cdsVersao");
  auto* i = ds.AddIntegerField("N");
  auto* d = ds.AddDateTimeField("DATAINI");
  auto* b = ds.AddBooleanField("ATIVO");
  ds.Open();
  ds.Append();
  i->SetTextFromUser("1.234");
  EXPECT_EQ(i->AsInteger(), 1234);
  // An integer field accepts grouped thousands but no decimals, and the refusal keeps 1234.
  EXPECT_THROW(i->SetTextFromUser("1,5"), DataError);
  EXPECT_EQ(i->AsInteger(), 1234);
  d->SetTextFromUser("31/01/2009");
  EXPECT_EQ(d->AsDateTime(), (DateTime{2009, 1, 31, 0, 0, 0}));
  // A time of midnight is left out of the display text.
  EXPECT_EQ(d->DisplayText(), "31/01/2009");
  // Assigned text may also be in ISO form, and a time other than midnight is then displayed.
  d->SetAsString("2009-02-01T10:20:30");
  EXPECT_EQ(d->DisplayText(), "01/02/2009 10:20:30");
  // February has no 31st day, so this is refused and the value set just before is the one posted
  // and found in the row below.
  EXPECT_THROW(d->SetTextFromUser("31/02/2009"), DataError);
  b->SetTextFromUser("Sim");
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_EQ(b->DisplayText(), "True");
  ds.Post();
  // Column 1 is the date because columns follow the order in which the fields were added.
  EXPECT_EQ(ds.Data().asPacket().rows[0][1], Variant(DateTime{2009, 2, 1, 10, 20, 30}));
}
