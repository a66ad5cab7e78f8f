/*
 * Implements the conversions, comparison and text forms of the dynamically typed value, with the
 * ISO date parsing they use. The conversions switch on the stored type and either return a value
 * or throw VariantError; text becomes a number only through parsers that must consume it to the
 * end. Arrays and packets sit behind shared pointers to const, so copies share them and the
 * accessors hand out references into the shared payload.
 */
#include "platform/data/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/data/Packet.h"

namespace platform::data {

namespace {

// 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// REQUIRES: m in 1..12, as it indexes the table.
int daysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

bool parseWhole(const std::string& s, std::int64_t& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars accepts '-' but not '+', so a leading plus is stepped over. A lone "+" leaves an
  // empty range and fails.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // Both tests are needed: "12abc" parses as 12 without an error but stops early, and a number
  // beyond 64 bits reports one.
  return r.ec == std::errc() && r.ptr == e;
}

bool parseReal(const std::string& s, double& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // from_chars also reads "inf" and "nan"; the finite test refuses them.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

}  // namespace

std::string DateTime::toIso() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

DateTime DateTime::fromIso(const std::string& t) {
  DateTime d;
  auto bad = [&]() { return VariantError("data e hora inválida: \"" + t + "\""); };
  // Reads a fixed-width field digit by digit, so a sign or a blank inside it is refused.
  auto num = [&](std::size_t pos, std::size_t len) {
    if (pos + len > t.size()) throw bad();
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (t[i] < '0' || t[i] > '9') throw bad();
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The length picks the form, 10 for a date alone and 19 with the time, and must be tested first:
  // it keeps the fixed positions read below inside the text.
  if (t.size() != 10 && t.size() != 19) throw bad();
  if (t[4] != '-' || t[7] != '-') throw bad();
  d.year = num(0, 4);
  d.month = num(5, 2);
  d.day = num(8, 2);
  d.hour = d.minute = d.second = 0;
  if (t.size() == 19) {
    if ((t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':') throw bad();
    d.hour = num(11, 2);
    d.minute = num(14, 2);
    d.second = num(17, 2);
  }
  // The month is checked before daysIn uses it as an index. 2023-02-29 fails here because daysIn
  // gives 28. The fields are built from digits alone, so the time parts need no lower bound.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.year, d.month) || d.hour > 23 || d.minute > 59 ||
      d.second > 59)
    throw bad();
  return d;
}

Variant::Variant(ArrayType a) : v_(std::make_shared<const ArrayType>(std::move(a))) {}
// Defined here because make_shared needs the complete Packet, which the header only declares.
Variant::Variant(Packet p) : v_(std::make_shared<const Packet>(std::move(p))) {}

const char* Variant::typeName(Type t) {
  switch (t) {
    case Type::Null: return "Null";
    case Type::Boolean: return "Boolean";
    case Type::Integer: return "Integer";
    case Type::Float: return "Float";
    case Type::String: return "String";
    case Type::DateTime: return "DateTime";
    case Type::Array: return "Array";
    case Type::Packet: return "Packet";
  }
  return "?";
}

static VariantError conversionError(Variant::Type from, const char* to) {
  return VariantError(std::string("conversão de variante inválida: ") + Variant::typeName(from) + " para " + to);
}

bool Variant::toBool() const {
  switch (type()) {
    case Type::Null: return false;
    case Type::Boolean: return std::get<bool>(v_);
    case Type::Integer: return std::get<std::int64_t>(v_) != 0;
    case Type::Float: return std::get<double>(v_) != 0.0;
    case Type::String: {
      const auto& s = std::get<std::string>(v_);
      if (s == "True" || s == "true") return true;
      if (s == "False" || s == "false") return false;
      // Any other text is judged as a number: "0.0" is false, "2" is true, and "" or "TRUE" throws
      // from toFloat.
      return toFloat() != 0.0;
    }
    default: throw conversionError(type(), "Boolean");
  }
}

std::int64_t Variant::toInt() const {
  switch (type()) {
    case Type::Null: return 0;
    case Type::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(v_);
    case Type::Float: {
      double d = std::get<double>(v_);
      // Rounds by the current mode, by default to the nearest with ties to even: 2.5 gives 2 and
      // 3.5 gives 4.
      double r = std::nearbyint(d);
      // The negated form also refuses NaN, which fails both comparisons. The limit lies just under
      // 2^63 (about 9.223e18), so the cast below cannot overflow.
      if (!(r >= -9.2e18 && r <= 9.2e18)) throw conversionError(type(), "Integer");
      return static_cast<std::int64_t>(r);
    }
    case Type::String: {
      const auto& s = std::get<std::string>(v_);
      std::int64_t i = 0;
      // Text is not rounded as a Float is: "3.0" throws here, though toFloat accepts it.
      if (parseWhole(s, i)) return i;
      throw VariantError("\"" + s + "\" não é um valor inteiro válido");
    }
    default: throw conversionError(type(), "Integer");
  }
}

std::int32_t Variant::toInt32() const {
  std::int64_t i = toInt();
  // The range is tested after toInt has rounded: a Float 2147483647.4 passes as 2147483647, while
  // 2147483647.6 becomes 2147483648 and throws.
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    throw VariantError("\"" + toString() + "\" não é um valor inteiro válido");
  return static_cast<std::int32_t>(i);
}

double Variant::toFloat() const {
  switch (type()) {
    case Type::Null: return 0.0;
    case Type::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
    // Beyond 2^53 a double cannot hold every integer, so large values may be rounded.
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Float: return std::get<double>(v_);
    case Type::String: {
      const auto& s = std::get<std::string>(v_);
      double d = 0;
      if (parseReal(s, d)) return d;
      throw VariantError("\"" + s + "\" não é um valor numérico válido");
    }
    default: throw conversionError(type(), "Float");
  }
}

std::string formatPlainDecimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Keeps negative zero from being written as "-0".
  if (value == 0.0) return "0";
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // smallest need over 320 after it.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string Variant::toString() const {
  switch (type()) {
    case Type::Null: return "";
    case Type::Boolean: return std::get<bool>(v_) ? "True" : "False";
    case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
    case Type::Float: return formatPlainDecimal(std::get<double>(v_));
    case Type::String: return std::get<std::string>(v_);
    case Type::DateTime: return std::get<DateTime>(v_).toIso();
    default: throw conversionError(type(), "String");
  }
}

DateTime Variant::toDateTime() const {
  switch (type()) {
    case Type::DateTime: return std::get<DateTime>(v_);
    case Type::String: return DateTime::fromIso(std::get<std::string>(v_));
    // Null gives the default member values, 1899-12-30T00:00:00.
    case Type::Null: return DateTime{};
    default: throw conversionError(type(), "DateTime");
  }
}

// The reference stays valid only while some variant still shares the payload, so do not keep one
// taken from a temporary.
const Variant::ArrayType& Variant::asArray() const {
  if (!isArray()) throw conversionError(type(), "Array");
  return *std::get<std::shared_ptr<const ArrayType>>(v_);
}

const Variant& Variant::at(std::size_t index) const {
  const auto& a = asArray();
  // With three elements, index 3 reports 0..2. The empty array gets its own word because size() -
  // 1 would wrap around.
  if (index >= a.size())
    throw VariantError("índice " + std::to_string(index) + " fora dos limites do array (0.." +
                       (a.empty() ? std::string("vazio") : std::to_string(a.size() - 1)) + ")");
  return a[index];
}

const Packet& Variant::asPacket() const {
  if (!isPacket()) throw conversionError(type(), "Packet");
  return *std::get<std::shared_ptr<const Packet>>(v_);
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Variant::Type::Array: return a.asArray() == b.asArray();
    case Variant::Type::Packet: return a.asPacket() == b.asPacket();
    // Arrays and packets must not reach this line: v_ holds them as pointers, and equal contents
    // built separately would compare as different. Types are already equal here, so Integer 1
    // never equals Float 1.0.
    default: return a.v_ == b.v_;
  }
}

std::string Variant::debugString() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Boolean: return std::get<bool>(v_) ? "true" : "false";
    // The quotes tell the text "12" from the number 12; quotes inside the text are not escaped.
    case Type::String: return "\"" + std::get<std::string>(v_) + "\"";
    case Type::DateTime: return std::get<DateTime>(v_).toIso();
    case Type::Array: {
      std::string s = "[";
      for (std::size_t i = 0; i < asArray().size(); ++i) {
        if (i) s += ",";
        s += asArray()[i].debugString();
      }
      return s + "]";
    }
    case Type::Packet: return "packet(" + std::to_string(asPacket().recordCount()) + " rows)";
    default: return toString();
  }
}

}  // namespace platform::data
