#pragma once
// Variant: the dynamically typed value that travels between the screens, the
// datasets and the application server. Null, Boolean, Integer (64-bit),
// Float (double), String (UTF-8), DateTime, Array of variants, Packet.
//
// Copies are cheap for arrays and packets: they share an immutable payload.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::data {

struct Packet;

// Raised by conversions that have no sense (an array read as a number, a text
// that is no number) and by array reads outside the bounds.
class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A calendar date and time of day, no time zone, second precision.
struct DateTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;

  // "2009-01-31T00:00:00". REQUIRES: a valid date.
  std::string toIso() const;
  // Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" (also with a blank for T).
  // Throws VariantError on anything else or an impossible date.
  static DateTime fromIso(const std::string& text);
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Variant {
 public:
  enum class Type { Null, Boolean, Integer, Float, String, DateTime, Array, Packet };
  using ArrayType = std::vector<Variant>;

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool b) : v_(b) {}
  Variant(int i) : v_(static_cast<std::int64_t>(i)) {}
  Variant(std::int64_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(DateTime dt) : v_(dt) {}
  Variant(ArrayType a);
  Variant(std::initializer_list<Variant> a) : Variant(ArrayType(a)) {}
  Variant(Packet p);

  static Variant array(ArrayType a) { return Variant(std::move(a)); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isArray() const { return type() == Type::Array; }
  bool isPacket() const { return type() == Type::Packet; }
  bool isNumber() const { return type() == Type::Integer || type() == Type::Float; }
  static const char* typeName(Type t);

  // Conversions. Null reads as false, 0, 0.0 and "". A string converts to a
  // number when the whole text is one ("12", "3.5"); otherwise VariantError.
  bool toBool() const;
  std::int64_t toInt() const;
  // Throws VariantError when the value does not fit a 32-bit integer.
  std::int32_t toInt32() const;
  double toFloat() const;
  // The string form: an integer or a float as its plain decimal text with no
  // exponent and no superfluous zeros (3.0 gives "3", 1.5 gives "1.5"),
  // Booleans "True"/"False", datetimes ISO. Arrays and packets throw.
  std::string toString() const;
  DateTime toDateTime() const;

  // Array access. REQUIRES for at(): index < size(), else VariantError.
  const ArrayType& asArray() const;
  std::size_t size() const { return isArray() ? asArray().size() : 0; }
  const Variant& at(std::size_t index) const;
  const Variant& operator[](std::size_t index) const { return at(index); }

  // The stored text of a String variant without a copy; nullptr otherwise.
  const std::string* stringIf() const { return std::get_if<std::string>(&v_); }

  // REQUIRES: isPacket(), else VariantError.
  const Packet& asPacket() const;

  // Same type and same value (arrays element by element, packets by content).
  friend bool operator==(const Variant& a, const Variant& b);

  // Readable form for tests and traces: null, true, 12, 3.5, "text", [..].
  std::string debugString() const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime, std::shared_ptr<const ArrayType>,
               std::shared_ptr<const Packet>>
      v_;
};

// Plain decimal text of a double: shortest round-trip digits, no exponent.
std::string formatPlainDecimal(double value);

}  // namespace platform::data
