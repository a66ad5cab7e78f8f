/*
 * Turns JSON text into Variants and Packets with a pull parser, and writes them back as JSON
 * appended to a caller's string. The reader walks a window of bytes, begin_ to end_ with p_ as
 * cursor, which may be refilled from an input while a value is half read. A refill can move the
 * bytes, so raw pointers and string views into the window hold only until the next read. Open and
 * next calls drive the container loops, depth_ counts the nesting, and pin_ holds back bytes that
 * must be read a second time. The writer produces the same shapes the reader accepts, with fields
 * ahead of rows so that a reader can type each cell as it comes.
 */
#include "platform/data/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/text/Utf8.h"

namespace platform::data {

namespace {

// Bytes a string may hold as they are: printable ASCII but '"' and '\'.
struct PlainTable {
  // Indexed by unsigned char, so a plain char must be cast first. Bytes from 0x80 up stay false,
  // which sends them to the UTF-8 check both when reading and when writing.
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

using text::CountCodePoints;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

using text::AppendUtf8;
using text::Utf8SequenceLength;

// Powers of ten up to 1e22 are exact as doubles and 1e23 is not, which is why the short path in
// scanNumber stops at an exponent of 22.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// `side` is appended as it stands, so it brings its own leading blank: row 3 with " (old)" gives
// "linha 3 (old)".
std::string rowWhere(std::size_t rowIndex, const char* side) { return "linha " + std::to_string(rowIndex) + side; }

// For text that is well-formed JSON but breaks the packet rules; malformed JSON goes through
// syntaxError, which throws another type.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw PacketError("pacote inválido: " + where + ": " + what);
}

}  // namespace

// --- reading -----------------------------------------------------------------

void JsonReader::syntaxError(const char* what) const {
  // The message names offset(), so callers leave p_ on the byte to blame before they call.
  throw JsonSyntaxError("JSON malformado no byte " + std::to_string(offset()) + ": " + what);
}

// Asks the input for more bytes while keeping those from `keep` on, and returns where `keep` now
// lies, or nullptr when nothing was added. Positions are saved as distances first because the call
// may move the bytes. With keep at 100, p_ at 120 and no pin, 100 bytes are dropped, p_ becomes
// begin_ + 20 and the result is begin_.
const char* JsonReader::moreSlow(const char* keep) {
  const std::size_t keepAt = static_cast<std::size_t>(keep - begin_);
  const std::size_t pAt = static_cast<std::size_t>(p_ - begin_);
  std::size_t from = keepAt;
  // pin_ is an offset in the whole text, so dropped_ turns it into one in the window. A pin lying
  // before `keep` wins: with keep at 100 and the pin at 40, only 40 bytes go and `keep` comes back
  // as begin_ + 60.
  if (pin_ != SIZE_MAX && pin_ - dropped_ < from) from = pin_ - dropped_;
  std::string_view view(begin_, static_cast<std::size_t>(end_ - begin_));
  const bool grew = input_->more(view, from);
  // The window is rebased even when it did not grow, so after a nullptr the caller must still
  // rebuild its own pointers from p_.
  dropped_ += from;
  begin_ = view.data();
  end_ = begin_ + view.size();
  p_ = begin_ + (pAt - from);
  if (!grew) {
    ended_ = true;
    return nullptr;
  }
  return begin_ + (keepAt - from);
}

// Returns the next byte that is not blank without consuming it, and throws at the end of the text,
// so after it returns p_ can be read.
char JsonReader::peek() {
  skipBlanks();
  if (p_ >= end_) syntaxError("texto cortado");
  return *p_;
}

void JsonReader::expect(char c, const char* what) {
  skipBlanks();
  if (p_ >= end_ || *p_ != c) syntaxError(what);
  ++p_;
}

void JsonReader::enter() {
  // Counted before the test: with a limit of 2 the third opening fails. This also bounds the
  // recursion of skipValue and readVariant.
  if (++depth_ > maxDepth_) {
    const std::string what = "aninhamento de mais de " + std::to_string(maxDepth_) + " níveis";
    syntaxError(what.c_str());
  }
}

// True means p_ stands on the first element and the caller must go on with arrayNext() after each
// one. False means the array was empty and is already closed, so arrayNext() must not be called;
// hence the `if (arrayOpen()) do ... while (arrayNext())` loops.
bool JsonReader::arrayOpen() {
  skipBlanks();
  if (p_ >= end_ || *p_ != '[') syntaxError(p_ < end_ ? "esperado '['" : "texto cortado");
  enter();  // the error names the opening that is too deep
  ++p_;
  if (peek() == ']') {
    ++p_;
    --depth_;
    return false;
  }
  return true;
}

// After a ',' it does not look at what follows. A stray comma as in "[1,]" is refused by the read
// of the next element, which meets ']' where a value should start.
bool JsonReader::arrayNext() {
  skipBlanks();
  if (p_ < end_) {
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ == ']') {
      ++p_;
      --depth_;
      return false;
    }
  }
  syntaxError(p_ < end_ ? "esperado ',' ou ']'" : "texto cortado");
}

// Same contract as arrayOpen(): true leaves p_ at the first member's name, false means "{}" was
// consumed whole.
bool JsonReader::objectOpen() {
  skipBlanks();
  if (p_ >= end_ || *p_ != '{') syntaxError(p_ < end_ ? "esperado '{'" : "texto cortado");
  enter();  // the error names the opening that is too deep
  ++p_;
  if (peek() == '}') {
    ++p_;
    --depth_;
    return false;
  }
  return true;
}

// A comma before '}' passes here and is refused by readKey(), which wants a quote.
bool JsonReader::objectNext() {
  skipBlanks();
  if (p_ < end_) {
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ == '}') {
      ++p_;
      --depth_;
      return false;
    }
  }
  syntaxError(p_ < end_ ? "esperado ',' ou '}'" : "texto cortado");
}

// Consumes the name, the ':' and the blanks around it, leaving p_ on the value. The result may lie
// in the window or in `scratch`, so it must be compared before the value is read, as that may
// overwrite either.
std::string_view JsonReader::readKey(std::string& scratch) {
  if (peek() != '"') syntaxError("esperado nome de membro");
  std::string_view k = readString(scratch);
  // The ':' and the value's first byte are mostly at hand; when they are
  // not, the name moves to `scratch` before the input is asked for more, so
  // that it outlives the caller's peek().
  const char* q = p_;
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (q < end_ && blank(*q)) ++q;
  if (q < end_ && *q == ':') {
    ++q;
    while (q < end_ && blank(*q)) ++q;
    // The short way out needs the value's first byte at hand too; otherwise the caller's peek()
    // could refill the window under the name.
    if (q < end_) {
      p_ = q;
      return k;
    }
  }
  // Without an input the window never moves and the view can stay where it is. A name that had
  // escapes is already in `scratch`.
  if (input_ && k.data() != scratch.data()) {
    scratch.assign(k.data(), k.size());
    k = scratch;
  }
  // p_ still stands just after the closing quote, so the ':' is looked for again from there, this
  // time with refills allowed.
  expect(':', "esperado ':'");
  skipBlanks();
  return k;
}

// A string of plain bytes comes back as a view into the window, with no copy. At the first other
// byte readStringSlow() takes over. Callers that keep the text past the next read must copy it.
std::string_view JsonReader::readString(std::string& scratch) {
  skipBlanks();
  if (p_ >= end_ || *p_ != '"') syntaxError("esperado texto");
  for (;;) {
    const char* s = p_ + 1;
    const char* q = s;
    while (q < end_ && kPlain.plain[static_cast<unsigned char>(*q)]) ++q;
    if (q < end_ && *q == '"') {
      p_ = q + 1;
      return {s, static_cast<std::size_t>(q - s)};
    }
    if (q >= end_) {
      const std::size_t at = static_cast<std::size_t>(q - p_);
      // Keeps the bytes from the opening quote on and scans the string again from there, since it
      // may have moved.
      if (more(p_)) continue;
      s = p_ + 1;  // the same bytes, moved
      q = p_ + at;
    }
    // What lies between s and p_ is known to be plain, so the slow path starts at the odd byte and
    // need not look back.
    p_ = q;
    return readStringSlow(s, scratch);
  }
}

// From the first byte that is not plain ASCII: escapes, UTF-8 checked,
// control characters refused.
std::string_view JsonReader::readStringSlow(const char* start, std::string& scratch) {
  // Until the first escape the text is the view from start to p_. From then on it is built in
  // `scratch`: for ab\ncd, "ab" is copied at the backslash, then the line feed, 'c' and 'd' are
  // pushed one by one.
  bool escaped = false;
  // The text ran out within the string: with more input the string is read
  // again from its quote.
  auto refilled = [&] {
    // On success p_ is back on the opening quote and `start` is stale, so the caller must return
    // readString(scratch) at once. Text gathered so far is not lost or doubled: the first escape
    // assigns `scratch` afresh. On failure reading goes on in place.
    const std::size_t back = static_cast<std::size_t>(p_ - start);
    const char* quote = more(start - 1);
    if (!quote) {
      start = p_ - back;  // the same bytes, moved
      return false;
    }
    p_ = quote;
    return true;
  };
  // Moves p_ past the four hex digits it reads: "00e9" gives 0xE9.
  auto hex4 = [&]() -> std::uint32_t {
    if (end_ - p_ < 4) syntaxError("escape \\u cortado");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else syntaxError("escape \\u inválido");
    }
    return v;
  };
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (kPlain.plain[c]) {
      if (escaped) scratch.push_back(static_cast<char>(c));
      ++p_;
    } else if (c == '"') {
      ++p_;
      if (!escaped) return {start, static_cast<std::size_t>(p_ - 1 - start)};
      return scratch;
    } else if (c == '\\') {
      if (!escaped) {
        scratch.assign(start, p_);
        escaped = true;
      }
      // The backslash is the last byte at hand, so its letter can come only from a refill. If
      // there is none, the next line leaves the loop for the unfinished string error.
      if (p_ + 1 >= end_ && refilled()) return readString(scratch);
      if (++p_ >= end_) break;
      const char e = *p_++;
      switch (e) {
        case '"': scratch.push_back('"'); break;
        case '\\': scratch.push_back('\\'); break;
        case '/': scratch.push_back('/'); break;
        case 'b': scratch.push_back('\b'); break;
        case 'f': scratch.push_back('\f'); break;
        case 'n': scratch.push_back('\n'); break;
        case 'r': scratch.push_back('\r'); break;
        case 't': scratch.push_back('\t'); break;
        case 'u': {
          // the escape whole (a surrogate pair is 12 bytes) before it is read
          if (end_ - p_ < 10 && refilled()) return readString(scratch);
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) syntaxError("surrogate baixo sem o alto");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') syntaxError("surrogate alto sem o baixo");
            p_ += 2;
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) syntaxError("surrogate alto sem o baixo");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(scratch, cp);
          break;
        }
        // Steps back so that the error names the letter after the backslash.
        default: --p_; syntaxError("escape inválido");
      }
    } else if (c < 0x20) {
      syntaxError("caractere de controle em texto");
    } else {
      const std::size_t n = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                               reinterpret_cast<const unsigned char*>(end_));
      // Zero can mean a sequence cut by the end of the window. A UTF-8 sequence has at most 4
      // bytes, so with 4 or more at hand it is malformed and a refill would not help.
      if (n == 0 && end_ - p_ < 4 && refilled()) return readString(scratch);
      if (n == 0) syntaxError("texto não é UTF-8");
      if (escaped) scratch.append(p_, n);
      p_ += n;
    }
  }
  if (refilled()) return readString(scratch);
  syntaxError("texto sem fim");
}

JsonReader::Number JsonReader::readNumber() {
  skipBlanks();
  // scanNumber() gives false only while the input may hold more. The refill keeps the number from
  // its first byte, and one that brings nothing sets ended_, which ends the loop.
  Number n{true, 0, 0.0};
  while (!scanNumber(n)) more(p_);
  return n;
}

// False, p_ unmoved, when the number reaches the end of the bytes at hand
// and the input may hold more of it.
bool JsonReader::scanNumber(Number& n) {
  const bool mayGrow = input_ && !ended_;
  const char* s = p_;
  const char* q = s;
  const bool negative = q < end_ && *q == '-';
  if (negative) ++q;
  if (q >= end_ && mayGrow) return false;
  if (q >= end_ || !isDigit(*q)) syntaxError("esperado valor");
  // The digit runs first: before and after the point.
  const char* intBegin = q;
  // A leading zero stands alone, as JSON demands. In "012" the number ends after the 0 and the '1'
  // is refused by whatever reads next.
  if (*q == '0') {
    ++q;
  } else {
    while (q < end_ && isDigit(*q)) ++q;
  }
  const char* intEnd = q;
  const char* fracBegin = q;
  bool isInteger = true;
  if (q < end_ && *q == '.') {
    isInteger = false;
    ++q;
    if (q >= end_ && mayGrow) return false;
    if (q >= end_ || !isDigit(*q)) syntaxError("número sem dígitos depois do ponto");
    fracBegin = q;
    while (q < end_ && isDigit(*q)) ++q;
  }
  const char* fracEnd = isInteger ? intEnd : q;
  std::uint64_t mantissa = 0;
  int exponent = 0;
  int intDigits = 0;  // significant digits before the point
  bool exact = true, intExact = true;
  // The point is left out and remembered in the exponent: "12.50" gives mantissa 1250 and exponent
  // -2. The largest case, nineteen nines, is still below 2^64.
  if ((intEnd - intBegin) + (fracEnd - fracBegin) <= 19) {
    // Any 19 digits fit in 64 bits: no check per digit (most numbers).
    for (const char* d = intBegin; d < intEnd; ++d) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*d - '0');
    for (const char* d = fracBegin; d < fracEnd; ++d) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*d - '0');
    intDigits = static_cast<int>(intEnd - intBegin);
    exponent = -static_cast<int>(fracEnd - fracBegin);
  } else {
    int digits = 0;  // significant digits taken into the mantissa
    // Leading zeros do not count as digits while the mantissa is zero, so 0.000 followed by 19
    // digits can still be exact. Digits past the nineteenth are dropped and clear `exact`.
    auto take = [&](char c) {
      if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (mantissa != 0) ++digits;
      } else {
        exact = false;
      }
    };
    for (const char* d = intBegin; d < intEnd; ++d) take(*d);
    intDigits = digits;
    intExact = exact;
    for (const char* d = fracBegin; d < fracEnd; ++d) {
      take(*d);
      // Only digits that went into the mantissa shift the point; a dropped one must not lower the
      // exponent.
      if (exact) --exponent;
    }
  }
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    isInteger = false;
    ++q;
    bool negExp = false;
    if (q < end_ && (*q == '+' || *q == '-')) negExp = *q++ == '-';
    if (q >= end_ && mayGrow) return false;
    if (q >= end_ || !isDigit(*q)) syntaxError("número sem dígitos no expoente");
    int e = 0;
    while (q < end_ && isDigit(*q)) {
      // Stops growing once it reaches 100000, so e cannot overflow an int however many digits
      // follow; those are still consumed.
      if (e < 100000) e = e * 10 + (*q - '0');
      ++q;
    }
    exponent += negExp ? -e : e;
  }
  // A number touching the end of the window may go on in the next piece, "12" then "34", so it is
  // scanned again from its start after a refill.
  if (q == end_ && mayGrow) return false;
  p_ = q;
  n = Number{isInteger, 0, 0.0};
  if (isInteger) {
    // The negative side reaches one further: 9223372036854775808 is accepted only with a '-'
    // before it.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (!intExact || intDigits > 19 || mantissa > limit) {
      // Back to the first byte of the number, so that the error names where it begins.
      p_ = s;
      throw PacketError("inteiro fora do intervalo de 64 bits no byte " + std::to_string(offset()));
    }
    // The subtraction is done unsigned because negating the lowest value as signed would overflow:
    // 0 - 2^63 wraps to 2^63, which becomes the minimum of int64.
    n.integer = negative ? static_cast<std::int64_t>(0 - mantissa) : static_cast<std::int64_t>(mantissa);
    n.real = static_cast<double>(n.integer);
    return true;
  }
  // A mantissa below 2^53 and a power up to 1e22 are both exact doubles, so the single division or
  // multiplication rounds once and gives the nearest double. "12.50" becomes 1250 / 100 = 12.5.
  if (exact && mantissa < (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    double d = static_cast<double>(mantissa);
    d = exponent < 0 ? d / kPow10[-exponent] : d * kPow10[exponent];
    n.real = negative ? -d : d;
    return true;
  }
  // The remaining cases are parsed from the original text, sign included, since the mantissa may
  // have lost digits. A value too large for a double, such as 1e999, is an error and not infinity.
  auto r = std::from_chars(s, q, n.real);
  if (r.ec != std::errc() || !std::isfinite(n.real)) {
    p_ = s;
    throw PacketError("número fora do intervalo no byte " + std::to_string(offset()));
  }
  return true;
}

void JsonReader::readLiteral(const char* word, std::size_t len) {
  // Refills until the whole word is at hand or the input gives no more. What follows the word is
  // not looked at; in "nullx" the 'x' is refused by the next read.
  while (static_cast<std::size_t>(end_ - p_) < len && more(p_)) {
  }
  if (static_cast<std::size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0)
    syntaxError(p_ < end_ ? "valor inválido" : "texto cortado");
  p_ += len;
}

std::int64_t JsonReader::readInteger() {
  const char c = peek();
  if (c != '-' && !isDigit(c)) syntaxError("esperado número inteiro");
  const Number n = readNumber();
  // Judged by how the number is written, not by its value: 1.0 and 1e2 are refused.
  if (!n.isInteger) syntaxError("esperado número inteiro");
  return n.integer;
}

// Discards a value but still parses it in full, so bad syntax, excess depth and numbers out of
// range raise errors even in members nobody uses. It overwrites scratch_, so a name read into it
// is gone afterwards.
void JsonReader::skipValue() {
  switch (peek()) {
    case '"': readString(scratch_); return;
    case '[':
      if (arrayOpen()) do
          skipValue();
        while (arrayNext());
      return;
    case '{':
      if (objectOpen()) do {
          readKey(scratch_);
          skipValue();
        } while (objectNext());
      return;
    case 't': readLiteral("true", 4); return;
    case 'f': readLiteral("false", 5); return;
    case 'n': readLiteral("null", 4); return;
    case '\0':
      if (p_ >= end_) syntaxError("texto cortado");
      syntaxError("valor inválido");
    default: readNumber(); return;
  }
}

// To be called after the top value: only blanks may be left, so "1 2" is an error.
void JsonReader::finish() {
  skipBlanks();
  if (p_ != end_) syntaxError("texto depois do fim do valor");
}

// Numbers without point or exponent become integers, the others floats. An object must be one of
// the two wrappers that readObjectVariant() knows, since a Variant has no general object form
// here.
Variant JsonReader::readVariant() {
  switch (peek()) {
    case '"': return Variant(std::string(readString(scratch_)));
    case '[': {
      Variant::ArrayType a;
      if (arrayOpen()) do
          a.push_back(readVariant());
        while (arrayNext());
      return Variant(std::move(a));
    }
    case '{': return readObjectVariant();
    case 't': readLiteral("true", 4); return Variant(true);
    case 'f': readLiteral("false", 5); return Variant(false);
    case 'n': readLiteral("null", 4); return Variant();
    case '\0':
      if (p_ >= end_) syntaxError("texto cortado");
      syntaxError("valor inválido");
    default: {
      const Number n = readNumber();
      return n.isInteger ? Variant(n.integer) : Variant(n.real);
    }
  }
}

// Accepts exactly one member, {"datetime": "..."} or {"packet": {...}}. An empty object, another
// name, a datetime that is not text, or a second member all end in an error.
Variant JsonReader::readObjectVariant() {
  static const char* const kNotVariant = "objeto JSON não é uma variante (esperado datetime ou packet)";
  if (!objectOpen()) throw PacketError(kNotVariant);
  const std::string_view key = readKey(scratch_);
  Variant v;
  if (key == "datetime" && peek() == '"') {
    const std::string text(readString(scratch_));
    try {
      v = Variant(DateTime::fromIso(text));
    } catch (const VariantError& e) {
      // Turned into PacketError so that callers see a bad date as a fault in the data read.
      throw PacketError(e.what());
    }
  } else if (key == "packet") {
    v = Variant(readPacket());
  } else {
    throw PacketError(kNotVariant);
  }
  if (objectNext()) throw PacketError(kNotVariant);
  return v;
}

// Members may come in any order, but cells cannot be typed without the fields. Rows met first are
// skipped and their offset kept; after the closing brace the reader goes back to them. Checks that
// involve two members wait until the object has been read.
Packet JsonReader::readPacket() {
  if (peek() != '{') fail("pacote", "esperado objeto JSON");
  Packet p;
  bool haveFields = false, haveRows = false, rowsAsChanges = false;
  std::size_t deferredRows = SIZE_MAX;  // the offset of rows met before the fields
  const std::size_t outerPin = pin_;
  objectOpen();
  const int depth = depth_;
  bool more = peek() != '}';
  if (!more) objectNext();
  while (more) {
    const std::string_view key = readKey(scratch_);
    if (key == "fields") {
      if (peek() != '[') fail("pacote", "falta a lista fields");
      if (haveFields) p.fields.clear();
      readFields(p);
      haveFields = true;
    } else if (key == "rows") {
      if (peek() != '[') fail("pacote", "falta a lista rows");
      haveRows = true;
      if (!haveFields) {
        deferredRows = offset();
        // The smaller of the two pins, so that bytes an enclosing reader still needs are kept as
        // well. SIZE_MAX stands for no pin and loses to a real offset.
        pin_ = std::min(outerPin, deferredRows);  // read again once the fields are known
        skipValue();
      } else {
        // These rows replace the ones read or put off before, so the second pass is cancelled and
        // their bytes may be dropped.
        deferredRows = SIZE_MAX;
        pin_ = outerPin;
        p.rows.clear();
        p.delta.clear();
        rowsAsChanges = rowsAreChanges();
        if (rowsAsChanges) readChanges(p);
        else readRows(p);
      }
    } else if (key == "delta") {
      const char c = peek();
      if (c != 't' && c != 'f') fail("pacote", "delta deve ser booleano");
      // The first letter decides, and skipValue() then checks that the whole word is there.
      p.isDelta = c == 't';
      skipValue();
    } else {
      skipValue();
    }
    more = objectNext();
  }
  if (!haveFields) fail("pacote", "falta a lista fields");
  if (!haveRows) fail("pacote", "falta a lista rows");
  if (deferredRows != SIZE_MAX) {
    // Kept as an offset and not as a pointer, because reading the rows may refill and move the
    // window.
    const std::size_t after = offset();
    const int afterDepth = depth_;
    // The pin has kept these bytes: with the rows at offset 12 and 10 bytes dropped, they start at
    // begin_ + 2. The depth goes back to that of the packet's members, so that the limit counts as
    // it did the first time.
    p_ = begin_ + (deferredRows - dropped_);
    depth_ = depth;
    rowsAsChanges = rowsAreChanges();
    if (rowsAsChanges) readChanges(p);
    else readRows(p);
    p_ = begin_ + (after - dropped_);
    depth_ = afterDepth;
    pin_ = outerPin;
  }
  // Tested last because "delta" may follow "rows". An empty list passes either way, since it has
  // no element to show which kind it is.
  if (p.isDelta && !rowsAsChanges && !p.rows.empty()) fail("linha 0", "alteração sem op");
  if (!p.isDelta && rowsAsChanges && !p.delta.empty()) fail("linha 0", "esperado array de células");
  if (!p.isDelta) p.delta.clear();
  return p;
}

// At the '[' of rows: whether a change list (objects) follows.
bool JsonReader::rowsAreChanges() {
  for (;;) {
    const char* q = p_ + 1;
    while (q < end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
    if (q < end_) return *q == '{';
    if (!more(p_)) {
      // Puts the error at the end of the text and not at the '['.
      p_ = end_;  // blanks up to the end
      syntaxError("texto cortado");
    }
  }
}

// Field order gives the cell order. With an empty list each row must then be "[]".
void JsonReader::readFields(Packet& p) {
  if (!arrayOpen()) return;
  std::size_t i = 0;
  do {
    auto where = [&] { return "campo " + std::to_string(i); };
    if (peek() != '{') fail(where(), "definição de campo sem nome");
    FieldDef fd;
    // Faults are noted while the members are read and raised after the object closes, as the name
    // that the message shows may come after "type" or "size".
    bool haveName = false, haveType = false, badSize = false, typeIsText = false;
    std::string typeName;
    if (objectOpen()) do {
        const std::string_view key = readKey(scratch_);
        if (key == "name" && peek() == '"') {
          fd.name = std::string(readString(scratch_));
          haveName = true;
        } else if (key == "type") {
          haveType = true;
          typeIsText = peek() == '"';
          if (typeIsText) typeName = std::string(readString(scratch_));
          else skipValue();
        } else if (key == "size") {
          const char c = peek();
          if (c == '-' || isDigit(c)) {
            const Number n = readNumber();
            if (!n.isInteger || n.integer < 0 || n.integer > std::numeric_limits<std::int32_t>::max()) badSize = true;
            else fd.size = static_cast<int>(n.integer);
          } else {
            badSize = true;
            skipValue();
          }
        } else {
          skipValue();
        }
      } while (objectNext());
    if (!haveName) fail(where(), "definição de campo sem nome");
    if (!haveType || !typeIsText) fail(where() + " " + fd.name, "sem tipo");
    const auto t = fieldTypeFromName(typeName);
    if (!t) fail(where() + " " + fd.name, "tipo desconhecido \"" + typeName + "\"");
    fd.type = *t;
    if (badSize) fail(where() + " " + fd.name, "tamanho inválido");
    // Tested before the field is added, so it cannot match itself. Names must be unique because
    // fields are looked up by them.
    if (p.fieldIndex(fd.name) >= 0) fail(where(), "campo repetido " + fd.name);
    p.fields.push_back(std::move(fd));
    ++i;
  } while (arrayNext());
}

void JsonReader::readRows(Packet& p) {
  if (rowsByColumn_) {
    readColumnRows(p);
    return;
  }
  if (!arrayOpen()) return;
  std::size_t i = 0;
  do {
    // The row is added first and filled in place, which spares a move. If a cell is bad, the
    // exception leaves the packet partly filled.
    p.rows.emplace_back();
    readRow(p, p.rows.back(), i++, "");
  } while (arrayNext());
}

// Each change is an object with its op and the values it needs: update wants old and new, delete
// wants old, insert wants new. Members may come in any order, so this is checked once the object
// is closed.
void JsonReader::readChanges(Packet& p) {
  if (!arrayOpen()) return;
  std::size_t i = 0;
  do {
    if (peek() != '{') fail(rowWhere(i, ""), "alteração sem op");
    DeltaRow d;
    bool haveOp = false, haveOld = false, haveNew = false;
    std::string op;
    if (objectOpen()) do {
        const std::string_view key = readKey(scratch_);
        if (key == "op" && peek() == '"') {
          op = std::string(readString(scratch_));
          haveOp = true;
        } else if (key == "old") {
          // readRow() appends, so a repeated member must start from an empty row; the last one
          // counts.
          d.oldValues.clear();
          readRow(p, d.oldValues, i, " (old)");
          haveOld = true;
        } else if (key == "new") {
          d.newValues.clear();
          readRow(p, d.newValues, i, " (new)");
          haveNew = true;
        } else {
          skipValue();
        }
      } while (objectNext());
    if (!haveOp) fail(rowWhere(i, ""), "alteração sem op");
    if (op == "update") d.op = DeltaRow::Op::Update;
    else if (op == "delete") d.op = DeltaRow::Op::Delete;
    else if (op == "insert") d.op = DeltaRow::Op::Insert;
    else fail(rowWhere(i, ""), "op desconhecida \"" + op + "\"");
    if (d.op != DeltaRow::Op::Insert && !haveOld) fail(rowWhere(i, ""), "falta old");
    if (d.op != DeltaRow::Op::Delete && !haveNew) fail(rowWhere(i, ""), "falta new");
    // A side that the op does not use was still read and checked against the fields, and is
    // dropped here.
    if (d.op == DeltaRow::Op::Insert) d.oldValues.clear();
    if (d.op == DeltaRow::Op::Delete) d.newValues.clear();
    p.delta.push_back(std::move(d));
    ++i;
  } while (arrayNext());
}

void JsonReader::readRow(const Packet& p, Row& row, std::size_t rowIndex, const char* side) {
  if (peek() != '[') fail(rowWhere(rowIndex, side), "esperado array de células");
  const std::size_t n = p.fields.size();
  row.reserve(n);
  std::size_t count = 0;
  if (arrayOpen()) do {
      // Surplus cells are skipped but counted, so the error can give the real total, such as 5
      // cells for 3 fields.
      if (count < n) row.push_back(readCell(p.fields[count], rowIndex, side));
      else skipValue();
      ++count;
    } while (arrayNext());
  if (count != n)
    fail(rowWhere(rowIndex, side), std::to_string(count) + " células para " + std::to_string(n) + " campos");
}

// Reads one cell of field f and hands it to sink as nullptr (Null), a
// string_view (String, valid until the next read), std::int64_t, double,
// bool or DateTime.
template <class Sink>
void JsonReader::readCellTo(const FieldDef& f, std::size_t rowIndex, const char* side, Sink&& sink) {
  const char c = peek();
  // Builds the exception and leaves the throw to the caller, so that each branch visibly ends
  // there.
  auto bad = [&](const std::string& what) {
    return PacketError("pacote inválido: " + rowWhere(rowIndex, side) + ", campo " + f.name + ": " + what);
  };
  // Null is taken before the type is looked at, so it is valid in a column of any type.
  if (c == 'n') {
    readLiteral("null", 4);
    sink(nullptr);
    return;
  }
  switch (f.type) {
    case FieldType::String: {
      if (c != '"') throw bad("esperado texto");
      const std::string_view s = readString(scratch_);
      // A text has at least as many bytes as code points, so counting is needed only when the
      // bytes exceed the size. "ação" has 6 bytes and 4 code points: with size 5 it is counted and
      // passes.
      if (f.size > 0 && s.size() > static_cast<std::size_t>(f.size) &&
          CountCodePoints(s) > static_cast<std::size_t>(f.size))
        throw bad("texto com mais de " + std::to_string(f.size) + " caracteres");
      sink(s);
      return;
    }
    case FieldType::Integer: {
      if (c != '-' && !isDigit(c)) throw bad("esperado número inteiro");
      const Number num = readNumber();
      if (!num.isInteger) throw bad("esperado número inteiro");
      sink(num.integer);
      return;
    }
    case FieldType::Float:
      if (c != '-' && !isDigit(c)) throw bad("esperado número");
      // A whole number is welcome too, because scanNumber() fills `real` in both cases.
      sink(readNumber().real);
      return;
    case FieldType::Boolean:
      if (c == 't') {
        readLiteral("true", 4);
        sink(true);
        return;
      }
      if (c == 'f') {
        readLiteral("false", 5);
        sink(false);
        return;
      }
      throw bad("esperado booleano");
    case FieldType::DateTime: {
      if (c != '"') throw bad("esperada data e hora ISO-8601");
      const std::string text(readString(scratch_));
      DateTime dt;
      try {
        dt = DateTime::fromIso(text);
      } catch (const VariantError& e) {
        throw bad(e.what());
      }
      sink(dt);
      return;
    }
  }
  throw bad("tipo desconhecido");
}

Variant JsonReader::readCell(const FieldDef& f, std::size_t rowIndex, const char* side) {
  Variant out;
  readCellTo(f, rowIndex, side, [&out](auto v) {
    using V = decltype(v);
    // nullptr and the view need their own branches: the view lies in the window or in scratch_ and
    // is copied into a string before the next read.
    if constexpr (std::is_same_v<V, std::nullptr_t>) out = Variant();
    else if constexpr (std::is_same_v<V, std::string_view>) out = Variant(std::string(v));
    else out = Variant(v);
  });
  return out;
}

// Fills a column table row by row, trying readRowFast() first and falling back to cell by cell
// reading. The table is local and reaches the packet only at the end, so an error leaves p.rows as
// it was.
void JsonReader::readColumnRows(Packet& p) {
  const std::size_t n = p.fields.size();
  std::vector<FieldType> types;
  types.reserve(n);
  for (const FieldDef& f : p.fields) types.push_back(f.type);
  ColumnTable table(types);
  std::vector<Column*> columns(n);
  for (std::size_t j = 0; j < n; ++j) columns[j] = &table.mutableColumn(j);
  StringPool& pool = table.mutableStrings();
  // Per column the string of its last cell and its text (pooled texts never
  // move): a text repeated down a column (a per-item constant) is not looked
  // up again. And how many of its texts in a row were new: a column of
  // distinct texts (codes, names) adds the rest without looking them up.
  std::vector<std::uint32_t> lastString(n, UINT32_MAX);
  std::vector<std::string_view> lastText(n);
  std::vector<std::uint32_t> newRun(n, 0);
  // After 64 new texts in a row a column stops using intern(), and nothing resets its run
  // afterwards. From then on equal texts that are not neighbours may get different ids, so an id
  // must not be taken as proof that two texts differ.
  constexpr std::uint32_t kDistinctRun = 64;
  // Whether `v` is the text of column j's cell above; the last bytes
  // first: codes and names that differ mostly end apart.
  auto sameAsAbove = [&](std::size_t j, std::string_view v) {
    const std::string_view above = lastText[j];
    return lastString[j] != UINT32_MAX && above.size() == v.size() &&
           (v.empty() || (above.back() == v.back() && std::memcmp(above.data(), v.data(), v.size()) == 0));
  };
  // A text unlike the one above into column j.
  auto appendOther = [&](std::size_t j, std::string_view v) {
    std::uint32_t& last = lastString[j];
    std::uint32_t& run = newRun[j];
    if (run >= kDistinctRun) {
      last = pool.add(v);
      // Points at the pooled copy and not at `v`, whose bytes may be gone by the next row.
      lastText[j] = pool.justAdded(v.size());
    } else {
      const std::size_t before = pool.size();
      last = pool.intern(v);
      // The pool grows only when the text was not in it; a known text sends the run back to zero.
      run = pool.size() > before ? run + 1 : 0;
      lastText[j] = pool.at(last);
    }
    columns[j]->appendString(last);
  };
  auto appendText = [&](std::size_t j, std::string_view v) {
    if (sameAsAbove(j, v)) columns[j]->appendString(lastString[j]);
    else appendOther(j, v);
  };
  std::vector<FastCell> fast(n);
  if (arrayOpen()) {
    std::size_t i = 0;
    do {
      // Cells go into the columns only after the whole row has been read, so a false leaves them
      // untouched and the same row is read below from its '['.
      if (readRowFast(p.fields, fast)) {
        for (std::size_t j = 0; j < n; ++j) {
          const FastCell& c = fast[j];
          switch (c.kind) {
            case FastCell::Null: columns[j]->appendNull(); break;
            case FastCell::Text: appendText(j, std::string_view(c.text, c.length)); break;
            case FastCell::Integer: columns[j]->appendInteger(c.integer); break;
            case FastCell::Real: columns[j]->appendFloat(c.real); break;
            case FastCell::Whole: columns[j]->appendWholeFloat(static_cast<std::int32_t>(c.integer)); break;
          }
        }
        table.endRow();
        ++i;
        // In a do-while this jumps to the condition, so arrayNext() still consumes the ',' or the
        // ']'.
        continue;
      }
      if (peek() != '[') fail(rowWhere(i, ""), "esperado array de células");
      std::size_t count = 0;
      if (arrayOpen()) do {
          if (count < n) {
            Column& col = *columns[count];
            readCellTo(p.fields[count], i, "", [&col, &appendText, count](auto v) {
              using V = decltype(v);
              if constexpr (std::is_same_v<V, std::nullptr_t>) {
                col.appendNull();
              } else if constexpr (std::is_same_v<V, std::string_view>) {
                appendText(count, v);
              } else if constexpr (std::is_same_v<V, std::int64_t>) {
                col.appendInteger(v);
              } else if constexpr (std::is_same_v<V, double>) {
                col.appendFloat(v);
              } else if constexpr (std::is_same_v<V, bool>) {
                col.appendBoolean(v);
              } else {
                col.appendDateTime(v);
              }
            });
          } else {
            skipValue();
          }
          ++count;
        } while (arrayNext());
      if (count != n) fail(rowWhere(i, ""), std::to_string(count) + " células para " + std::to_string(n) + " campos");
      table.endRow();
      ++i;
    } while (arrayNext());
  }
  p.rows = PacketRows(std::move(table));
}

// The text must hold exactly one value; anything but blanks after it is an error.
Variant variantFromText(std::string_view text) {
  JsonReader r(text);
  Variant v = r.readVariant();
  r.finish();
  return v;
}

// --- writing -----------------------------------------------------------------

namespace json_text {

void appendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Plain bytes are copied a run at a time, so ordinary text costs one append.
    const auto* run = p;
    while (p < end && kPlain.plain[*p]) ++p;
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p >= end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t n = Utf8SequenceLength(p, end);
      if (n == 0) {
        // One replacement per bad byte, then the next byte is tried on its own, so valid text
        // after it is kept and the output stays valid UTF-8.
        out.append(text::kReplacementUtf8);
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  out.push_back('"');
}

void appendInteger(std::string& out, std::int64_t i) {
  // The longest value, the minimum of int64, takes 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void appendFloat(std::string& out, double d) {
  // Most cells are whole numbers (40.0): written from their integer, the
  // same text as the shortest form below, unless that form is the
  // exponent one (1e+06), which the slow path writes.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // Keeps the cast to int64 defined. NaN fails both comparisons and infinity one of them, so they
  // go on to the test below.
  if (d > -kExact && d < kExact) {
    const auto n = static_cast<std::int64_t>(d);
    // Negative zero equals 0 but would lose its sign as an integer; the slow path writes it as
    // -0.0.
    if (static_cast<double>(n) == d && (n != 0 || !std::signbit(d))) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, n);
      const char* digits = n < 0 ? buf + 1 : buf;
      const auto k = r.ptr - digits;
      const char* last = r.ptr;
      while (last - digits > 1 && last[-1] == '0') --last;
      const auto m = last - digits;
      // The exponent form: the digits, a point when more than one, "e+XX".
      const auto exponentForm = (m == 1 ? 1 : m + 1) + 4;
      // On a tie to_chars also prefers the plain form. 1250000 has 7 digits against 8 characters
      // for 1.25e+06 and is written as 1250000.0; 1000000 has 7 against 5 for 1e+06 and is left to
      // the slow path.
      if (k <= exponentForm) {
        out.append(buf, r.ptr);
        out.append(".0");
        return;
      }
    }
  }
  if (!std::isfinite(d)) {
    // JSON has no NaN or infinity, so such a value reads back as null.
    out.append("null");
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
  for (const char* q = buf; q < r.ptr; ++q)
    if (*q == '.' || *q == 'e') return;
  // Without a point or an exponent the reader would take the number for an integer: 2^53 comes out
  // as 9007199254740992 and needs the ".0".
  out.append(".0");
}

namespace {

// The column's type decides the form, not the type the Variant holds, so that readCellTo() finds
// what it expects for that field.
void appendCell(std::string& out, const Variant& v, FieldType t) {
  if (v.isNull()) {
    out.append("null");
    return;
  }
  switch (t) {
    case FieldType::String:
      if (const std::string* s = v.stringIf()) appendString(out, *s);
      else appendString(out, v.toString());
      return;
    case FieldType::Integer: appendInteger(out, v.toInt()); return;
    case FieldType::Float: appendFloat(out, v.toFloat()); return;
    case FieldType::Boolean: out.append(v.toBool() ? "true" : "false"); return;
    case FieldType::DateTime: appendString(out, v.toDateTime().toIso()); return;
  }
}

void appendRow(std::string& out, const Row& r, const std::vector<FieldDef>& f) {
  out.push_back('[');
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i) out.push_back(',');
    // Cells beyond the last field are written as text, as there is no type for them.
    appendCell(out, r[i], i < f.size() ? f[i].type : FieldType::String);
  }
  out.push_back(']');
}

}  // namespace

// Leaves the rows list open: the caller adds the rows with commas between them and closes with
// "]}", as appendPacket() does.
void appendPacketHead(std::string& out, const std::vector<FieldDef>& fields, bool delta) {
  out.append(delta ? "{\"delta\":true,\"fields\":[" : "{\"fields\":[");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    if (i) out.push_back(',');
    out.append("{\"name\":");
    appendString(out, f.name);
    if (f.type == FieldType::String) {
      out.append(",\"size\":");
      appendInteger(out, f.size);
    }
    out.append(",\"type\":\"").append(fieldTypeName(f.type)).append("\"}");
  }
  out.append("],\"rows\":[");
}

void appendPacket(std::string& out, const Packet& p) {
  appendPacketHead(out, p.fields, p.isDelta);
  if (p.isDelta) {
    for (std::size_t i = 0; i < p.delta.size(); ++i) {
      const DeltaRow& d = p.delta[i];
      if (i) out.push_back(',');
      out.push_back('{');
      // Writes just the sides that readChanges() demands for the op. "op" comes last, which lets
      // each side end with its comma.
      if (d.op != DeltaRow::Op::Delete) {
        out.append("\"new\":");
        appendRow(out, d.newValues, p.fields);
        out.push_back(',');
      }
      if (d.op != DeltaRow::Op::Insert) {
        out.append("\"old\":");
        appendRow(out, d.oldValues, p.fields);
        out.push_back(',');
      }
      out.append(d.op == DeltaRow::Op::Update   ? "\"op\":\"update\"}"
                 : d.op == DeltaRow::Op::Delete ? "\"op\":\"delete\"}"
                                                : "\"op\":\"insert\"}");
    }
  } else {
    if (const ColumnTable* t = p.rows.columns()) {
      for (std::size_t i = 0; i < t->rowCount(); ++i) {
        if (i) out.push_back(',');
        appendRow(out, t->row(i), p.fields);
      }
    } else {
      for (std::size_t i = 0; i < p.rows.size(); ++i) {
        if (i) out.push_back(',');
        appendRow(out, p.rows[i], p.fields);
      }
    }
  }
  out.append("]}");
}

namespace {

bool rowIsUtf8(const Row& r, const std::vector<FieldDef>& f) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Follows appendCell() in what counts as text, extra cells included, so that the check covers
    // the same strings that would be written.
    if (r[i].isNull() || (i < f.size() && f[i].type != FieldType::String)) continue;
    const std::string* s = r[i].stringIf();
    if (!text::IsValidUtf8(s ? *s : r[i].toString())) return false;
  }
  return true;
}

bool packetIsUtf8(const Packet& p) {
  for (const FieldDef& f : p.fields)
    if (!text::IsValidUtf8(f.name)) return false;
  if (p.isDelta) {
    // The side that appendPacket() leaves out for the op is not checked either.
    for (const DeltaRow& d : p.delta)
      if ((d.op != DeltaRow::Op::Delete && !rowIsUtf8(d.newValues, p.fields)) ||
          (d.op != DeltaRow::Op::Insert && !rowIsUtf8(d.oldValues, p.fields)))
        return false;
  } else if (const ColumnTable* t = p.rows.columns()) {
    for (std::size_t i = 0; i < t->rowCount(); ++i)
      if (!rowIsUtf8(t->row(i), p.fields)) return false;
  } else {
    for (std::size_t i = 0; i < p.rows.size(); ++i)
      if (!rowIsUtf8(p.rows[i], p.fields)) return false;
  }
  return true;
}

}  // namespace

// Tells beforehand whether writing would alter text, since appendString() silently replaces bad
// bytes.
bool isUtf8(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::String: return text::IsValidUtf8(*v.stringIf());
    case Variant::Type::Array:
      for (const auto& e : v.asArray())
        if (!isUtf8(e)) return false;
      return true;
    case Variant::Type::Packet: return packetIsUtf8(v.asPacket());
    default: return true;
  }
}

// Counterpart of readVariant(). Dates and packets get a wrapper object, because a bare date would
// read back as a string and a bare packet would be refused.
void appendVariant(std::string& out, const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null: out.append("null"); return;
    case Variant::Type::Boolean: out.append(v.toBool() ? "true" : "false"); return;
    case Variant::Type::Integer: appendInteger(out, v.toInt()); return;
    case Variant::Type::Float: appendFloat(out, v.toFloat()); return;
    case Variant::Type::String: appendString(out, *v.stringIf()); return;
    case Variant::Type::DateTime:
      out.append("{\"datetime\":");
      appendString(out, v.toDateTime().toIso());
      out.push_back('}');
      return;
    case Variant::Type::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.asArray()) {
        if (!first) out.push_back(',');
        first = false;
        appendVariant(out, e);
      }
      out.push_back(']');
      return;
    }
    case Variant::Type::Packet:
      out.append("{\"packet\":");
      appendPacket(out, v.asPacket());
      out.push_back('}');
      return;
  }
}

}  // namespace json_text

}  // namespace platform::data
