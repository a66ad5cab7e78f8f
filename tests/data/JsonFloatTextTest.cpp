// The JSON text of a float: whole numbers take a path of their own, which
// must give exactly the shortest round-trip form with ".0" added when it has
// neither a point nor an exponent.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/data/JsonText.h"
#include "platform/data/Variant.h"

namespace {

using platform::data::json_text::appendFloat;

// The shortest form, as the writer gave it before whole numbers were special.
std::string shortestForm(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string written(double d) {
  std::string out = "x";
  appendFloat(out, d);
  return out.substr(1);
}

TEST(JsonFloatText, EdgeValues) {
  constexpr double k53 = 9007199254740992.0;
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-5.0, "-5.0"},
      {40.0, "40.0"},
      {100000.0, "1e+05"},
      {123456.0, "123456.0"},
      {1200000.0, "1200000.0"},  // as long as 1.2e+06: the fixed form
      {12000000.0, "1.2e+07"},
      {k53 - 1, "9007199254740991.0"},
      {-(k53 - 1), "-9007199254740991.0"},
      {k53, "9007199254740992.0"},
      {1e15, "1e+15"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.text) << c.text;
    EXPECT_EQ(written(c.value), shortestForm(c.value)) << c.text;
  }
}

TEST(JsonFloatText, RandomValuesAsTheShortestForm) {
  std::mt19937_64 rng(20261219);
  std::uniform_int_distribution<std::int64_t> whole(-(std::int64_t{1} << 53), std::int64_t{1} << 53);
  std::uniform_int_distribution<int> digits(0, 16), scale(0, 6);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  int mismatches = 0;
  for (int i = 0; i < 3'000'000 && mismatches < 5; ++i) {
    double d = 0;
    switch (i % 4) {
      case 0: {  // whole numbers of every length, many with trailing zeros
        std::int64_t n = whole(rng);
        for (int k = digits(rng); k > 0; --k) n /= 10;
        for (int k = scale(rng); k > 0 && std::abs(n) < (std::int64_t{1} << 49); --k) n *= 10;
        d = static_cast<double>(n);
        break;
      }
      case 1:  // money: cents
        d = std::round(real(rng) * 100) / 100;
        break;
      case 2: {  // any bit pattern
        const std::uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
        break;
      }
      default: d = std::round(real(rng));
    }
    if (written(d) != shortestForm(d)) {
      ++mismatches;
      ADD_FAILURE() << "value " << shortestForm(d) << " written as " << written(d);
    }
  }
}

// Numbers read back as from_chars reads the same text, bit for bit: the
// shortest form, 17 significant digits, a long fixed form (more digits than
// 64 bits hold), and leading zeros after the point.
TEST(JsonFloatText, NumbersReadBackAsFromChars) {
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::uniform_int_distribution<int> tiny(1, 30);
  int mismatches = 0;
  auto check = [&](const std::string& text) {
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    const platform::data::Variant v = platform::data::variantFromText(text);
    const double got =
        v.type() == platform::data::Variant::Type::Integer ? static_cast<double>(v.toInt()) : v.toFloat();
    if (std::memcmp(&got, &expected, sizeof got) != 0 && ++mismatches <= 5)
      ADD_FAILURE() << text << " read as " << shortestForm(got) << ", from_chars " << shortestForm(expected);
  };
  char buf[400];
  for (int i = 0; i < 300'000 && mismatches < 5; ++i) {
    double d = i % 3 ? std::round(real(rng) * 100) / 100 : real(rng) * std::pow(10.0, -tiny(rng));
    if (i % 7 == 0) {
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) continue;
    }
    check(written(d));
    std::snprintf(buf, sizeof buf, "%.17g", d);
    check(buf);
    if (std::fabs(d) < 1e15) {
      std::snprintf(buf, sizeof buf, "%.25f", d);
      check(buf);
    }
  }
  for (const char* text : {"0", "0.0", "-0.0", "1e5", "123456789012345678", "1234567890123456789",
                           "0.1234567890123456789", "12345678901234567890.5", "0.0000000000000000000001",
                           "9007199254740993.0", "4.9406564584124654e-324", "1.7976931348623157e308"})
    check(text);
}

}  // namespace
