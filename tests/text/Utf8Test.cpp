// One table of UTF-8 edge cases, run through the module and through each
// of its callers: the wire's line check, the JSON reader and writer, the
// packet size count, the controls' text editing and the form loader's
// character codes.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"
#include "platform/protocol/Protocol.h"
#include "platform/text/Utf8.h"
#include "platform/ui/TextEditing.h"
#include "services/FormDescription.h"

namespace {

namespace text = platform::text;
namespace data = platform::data;

constexpr char32_t R = text::kReplacementChar;

struct Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::u32string decoded;  // DecodeUtf8
  std::size_t count;       // CountCodePoints, the packet field size check
};

const Case kCases[] = {
    {"ascii", "Or", true, U"Or", 2},
    {"two-byte", "\xC3\xA7", true, U"\u00E7", 1},
    {"lowest two-byte", "\xC2\x80", true, U"\u0080", 1},
    {"three-byte", "\xE2\x82\xAC", true, U"\u20AC", 1},
    {"last before surrogates", "\xED\x9F\xBF", true, U"\uD7FF", 1},
    {"first after surrogates", "\xEE\x80\x80", true, U"\uE000", 1},
    {"four-byte", "\xF0\x9F\x98\x80", true, U"\U0001F600", 1},
    {"max code point", "\xF4\x8F\xBF\xBF", true, U"\U0010FFFF", 1},
    {"above max code point", "\xF4\x90\x80\x80", false, {R, R, R, R}, 1},
    {"lead F5", "\xF5\x80\x80\x80", false, {R, R, R, R}, 1},
    {"overlong two-byte", "\xC0\xAF", false, {R, R}, 1},
    {"overlong C1", "\xC1\xBF", false, {R, R}, 1},
    {"overlong three-byte", "\xE0\x80\xAF", false, {R, R, R}, 1},
    {"overlong four-byte", "\xF0\x80\x80\xAF", false, {R, R, R, R}, 1},
    {"high surrogate", "\xED\xA0\x80", false, {R, R, R}, 1},
    {"low surrogate", "\xED\xBF\xBF", false, {R, R, R}, 1},
    {"two-byte cut short", "Or\xC3", false, {U'O', U'r', R}, 3},
    {"four-byte cut short", "\xF0\x9F\x98", false, {R, R, R}, 1},
    {"bad continuation", "\xC3(", false, {R, U'('}, 2},
    {"stray continuation", "\x80", false, {R}, 0},
    {"byte FF", "\xFF", false, {R}, 1},
};

// The form loader's '#' codes for the code points of a text.
std::string FormCodes(const std::u32string& cps) {
  std::string out;
  for (char32_t cp : cps) out += "#" + std::to_string(static_cast<unsigned long>(cp));
  return out;
}

TEST(Utf8, EveryCallerAgreesOnTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::IsValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(platform::protocol::IsValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(text::DecodeUtf8(c.bytes), c.decoded);
    EXPECT_EQ(platform::ui::CharCount(c.bytes), static_cast<int>(c.decoded.size()));
    EXPECT_EQ(text::CountCodePoints(c.bytes), c.count);
    EXPECT_EQ(data::utf8Length(c.bytes), c.count);

    // The writer keeps well-formed text and puts U+FFFD for each bad byte.
    std::string written;
    data::json_text::appendString(written, c.bytes);
    EXPECT_EQ(written, "\"" + text::EncodeUtf8(c.decoded) + "\"");

    const std::string quoted = "\"" + c.bytes + "\"";
    if (c.valid) {
      EXPECT_EQ(text::EncodeUtf8(c.decoded), c.bytes);
      EXPECT_EQ(data::variantFromText(quoted).toString(), c.bytes);
      const auto form =
          services::FormDescription::Parse("object f: TForm\n  Caption = " + FormCodes(c.decoded) + "\nend\n");
      ASSERT_EQ(form.root.properties.size(), 1u);
      EXPECT_EQ(form.root.properties[0].value.text, c.bytes);
    } else {
      EXPECT_THROW(data::variantFromText(quoted), data::JsonSyntaxError);
    }
  }
}

// The reader takes escaped code points by the same rules: a pair makes a
// four-byte form, a lone surrogate is refused.
TEST(Utf8, EscapesDecodeToTheSameBytes) {
  EXPECT_EQ(data::variantFromText(R"("\ud83d\ude00")").toString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(data::variantFromText(R"("\udbff\udfff")").toString(), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(data::variantFromText(R"("\u00e7")").toString(), "\xC3\xA7");
  EXPECT_THROW(data::variantFromText(R"("\ud800")"), data::JsonSyntaxError);
  EXPECT_THROW(data::variantFromText(R"("\udc00")"), data::JsonSyntaxError);
}

}  // namespace
