// JsonReader's fast path for one row of a packet read by column: a row that
// lies whole in the bytes at hand and holds only the plain forms the writer
// puts (no blanks, no escapes, numbers of at most 18 digits without an
// exponent) is read in one pass with no call per cell. Anything else, an
// error included, leaves the row to the general reader, which reads it
// from its start: the values and the errors are the general reader's.

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/data/JsonText.h"
#include "platform/text/Utf8.h"

namespace platform::data {

namespace {

// Bytes a string holds as they are, without a closer look: printable ASCII
// but '"' and '\'.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlainBytes;

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The bytes of `w` that need the closer look, each marked by its high bit:
// '"', '\\', a control character (below 0x20) or a byte of a longer
// sequence (0x80 and up). The lowest mark is exact (a borrow only spreads
// above a byte that is marked itself); those above it may not be.
inline std::uint64_t notPlainMarks(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  const std::uint64_t low = (w - kOnes * 0x20) & ~w;
  return (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | low | w) & kHigh;
}

bool digitAt(const char* q) { return static_cast<unsigned>(*q - '0') < 10u; }

constexpr std::uint64_t kPow10Whole[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000};

// Reads the run of digits at q: their count into `count` and, while it is
// at most 18, their value into `value`; returns the byte after them. (Runs
// are short: a byte at a time beats eight at a time here.)
const char* digitRun(const char* q, std::uint64_t& value, int& count) {
  const char* d = q;
  std::uint64_t v = 0;
  // No count per digit: past 18 digits the value is not used (it wraps,
  // defined for unsigned), and the row's ']' ends any run.
  while (digitAt(q)) v = v * 10 + static_cast<std::uint64_t>(*q++ - '0');
  count = q - d > 19 ? 19 : static_cast<int>(q - d);
  value = v;
  return q;
}

}  // namespace

bool JsonReader::readRowFast(const std::vector<FieldDef>& fields, std::vector<FastCell>& cells) {
  const std::size_t n = fields.size();
  if (n == 0 || depth_ >= maxDepth_ || p_ >= end_ || *p_ != '[') return false;
  // The row's first ']': the end of the row unless a text holds one, which
  // the text's scan, bounded by it, then finds.
  const char* close = static_cast<const char*>(std::memchr(p_, ']', static_cast<std::size_t>(end_ - p_)));
  if (!close) return false;
  const char* q = p_ + 1;
  for (std::size_t j = 0; j < n; ++j) {
    FastCell& cell = cells[j];
    const FieldDef& f = fields[j];
    const char c = *q;
    if (c == 'n') {
      if (close - q < 4 || std::memcmp(q, "null", 4) != 0) return false;
      cell.kind = FastCell::Null;
      q += 4;
    } else if (f.type == FieldType::String) {
      if (c != '"') return false;
      const char* s = ++q;
      bool ascii = true;
      for (;;) {
        // Eight bytes at a time while the row holds them, to the first one
        // that ends the run of plain bytes (the lowest mark when the first
        // byte of memory is the word's lowest); else byte by byte.
        for (std::uint64_t w; close - q >= 8; q += 8) {
          std::memcpy(&w, q, 8);
          if (const std::uint64_t marks = notPlainMarks(w)) {
            if constexpr (std::endian::native == std::endian::little) q += std::countr_zero(marks) / 8;
            break;
          }
        }
        while (q < close && kPlainBytes.plain[static_cast<unsigned char>(*q)]) ++q;
        if (q >= close) return false;
        if (*q == '"') break;
        if (static_cast<unsigned char>(*q) < 0x80) return false;  // an escape or a control character
        const std::size_t len = text::Utf8SequenceLength(reinterpret_cast<const unsigned char*>(q),
                                                         reinterpret_cast<const unsigned char*>(close));
        if (len == 0) return false;
        q += len;
        ascii = false;
      }
      const auto len = static_cast<std::size_t>(q - s);
      if (f.size > 0 && len > static_cast<std::size_t>(f.size) &&
          (ascii || text::CountCodePoints(std::string_view(s, len)) > static_cast<std::size_t>(f.size)))
        return false;
      cell.kind = FastCell::Text;
      cell.text = s;
      cell.length = len;
      ++q;
    } else if (f.type == FieldType::Float || f.type == FieldType::Integer) {
      const bool negative = c == '-';
      if (negative) ++q;
      if (!digitAt(q)) return false;
      std::uint64_t whole = 0;
      int digits = 1;
      if (*q == '0') ++q;  // a leading zero is the whole part alone
      else q = digitRun(q, whole, digits);
      if (digits > 18) return false;
      int fraction = 0;
      std::uint64_t part = 0;
      if (*q == '.') {
        if (f.type != FieldType::Float) return false;
        q = digitRun(q + 1, part, fraction);
        if (fraction == 0) return false;
        digits += fraction;
      }
      // An exponent, a blank or more digits than fit: the general reader.
      if (digits > 18 || (*q != ',' && *q != ']')) return false;
      const std::uint64_t mantissa = whole * kPow10Whole[fraction] + part;
      const bool fractionZero = part == 0;  // ".0", ".00": the value is the whole part, no division
      if (f.type == FieldType::Float && fractionZero && whole <= std::uint64_t{INT32_MAX} + negative &&
          (whole != 0 || !negative)) {
        // A whole number of 32 bits but -0 ("1230", "1230.0"): its value
        // as it is, for a column of whole numbers to take without a test.
        const auto integer = static_cast<std::int64_t>(whole);
        cell.kind = FastCell::Whole;
        cell.integer = negative ? -integer : integer;
      } else if (fraction == 0) {
        const auto integer = static_cast<std::int64_t>(mantissa);
        cell.integer = negative ? -integer : integer;
        if (f.type == FieldType::Integer) {
          cell.kind = FastCell::Integer;
        } else {
          cell.kind = FastCell::Real;
          cell.real = static_cast<double>(cell.integer);
        }
      } else {
        if (mantissa >= (std::uint64_t{1} << 53)) return false;
        // Both exact: the quotient of mantissa / 10^fraction rounded once.
        const double v =
            fractionZero ? static_cast<double>(whole) : static_cast<double>(mantissa) / kExactPow10[fraction];
        cell.kind = FastCell::Real;
        cell.real = negative ? -v : v;
      }
    } else {
      return false;  // booleans, datetimes
    }
    if (*q != (j + 1 < n ? ',' : ']')) return false;
    ++q;
  }
  p_ = q;
  return true;
}

}  // namespace platform::data
