/*
 * Fixes how a Variant turns into text, numbers and JSON, and which conversions and array accesses
 * end in VariantError. The tests share no state.
 */
#include <gtest/gtest.h>

#include "platform/data/PacketCodec.h"
#include "platform/data/Variant.h"

using namespace platform::data;

TEST(Variant, PlainDecimalText) {
  struct Case {
    Variant v;
    const char* text;
  };
  // Plain text drops the point of a whole float, so 3.0 gives "3", while JSON keeps "3.0". Large
  // values are written out without an exponent, and null gives empty text.
  const Case cases[] = {
      {3.0, "3"},         {1.5, "1.5"},    {2009, "2009"}, {0.1, "0.1"}, {1e20, "100000000000000000000"},
      {-42.25, "-42.25"}, {Variant(), ""}, {true, "True"}};
  for (const auto& c : cases) EXPECT_EQ(c.v.toString(), c.text) << c.v.debugString();
}

TEST(Variant, ArrayBoundsAreChecked) {
  Variant a = Variant::array({"a", "b", "c", "d", "e", "f", "g"});
  EXPECT_EQ(a.at(6).toString(), "g");
  EXPECT_THROW(a.at(7), VariantError);
  EXPECT_THROW(Variant("x").at(0), VariantError);
}

TEST(Variant, NumericConversions) {
  EXPECT_EQ(Variant("12").toInt(), 12);
  EXPECT_THROW(Variant("12a").toInt(), VariantError);
  // This number fits 64 bits but not 32, so toInt32 must throw, not wrap around. The next line
  // takes the largest value that fits.
  EXPECT_THROW(Variant("99999999999").toInt32(), VariantError);
  EXPECT_EQ(Variant("2147483647").toInt32(), 2147483647);
  EXPECT_DOUBLE_EQ(Variant("3.5").toFloat(), 3.5);
}

TEST(Variant, JsonKeepsIntegerAndFloatApart) {
  EXPECT_EQ(variantToJson(Variant(3.0)).dump(), "3.0");
  EXPECT_EQ(variantToJson(Variant(3)).dump(), "3");
  EXPECT_EQ(variantFromJson(nlohmann::json::parse("3.0")).type(), Variant::Type::Float);
  EXPECT_EQ(variantFromJson(nlohmann::json::parse("3")).type(), Variant::Type::Integer);
  Variant dt = variantFromJson(nlohmann::json::parse(R"({"datetime":"2009-01-31T00:00:00"})"));
  EXPECT_EQ(dt.type(), Variant::Type::DateTime);
  EXPECT_EQ(variantToJson(dt).dump(), R"({"datetime":"2009-01-31T00:00:00"})");
}
