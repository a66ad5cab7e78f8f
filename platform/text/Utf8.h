#pragma once
// UTF-8: encoding code points, checking and decoding bytes, counting code
// points. The one copy of these rules for the whole system: the wire's
// check of a line and the JSON reader and writer (platform/protocol,
// platform/data), the text editing of the controls (platform/ui) and the
// form loader's character codes (services).
//
// Well-formed (IsValidUtf8, Utf8SequenceLength, DecodeUtf8): the shortest
// form of a code point up to U+10FFFF that is no surrogate (U+D800..DFFF).
// Overlong forms (C0 AF), surrogates (ED A0 80), leads F5..FF, code points
// above U+10FFFF (F4 90 80 80) and sequences cut short are ill-formed.
//
// Header only: the JSON reader calls these once a non-ASCII byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;
// What DecodeUtf8 gives for each byte that starts no well-formed sequence,
// and what a writer puts for such a byte ("\xEF\xBF\xBD").
inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The bytes of `cp`, appended to `out`. REQUIRES: cp <= kMaxCodePoint. A
// surrogate is written as its three bytes, which no checker here takes.
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline std::string EncodeUtf8(char32_t cp) {
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

inline std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

// The length (1 to 4) of the well-formed sequence that starts at `p`, 0
// when none does; `cp` receives its code point. REQUIRES: p < end.
inline std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  const unsigned char c = *p;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) <= n) return 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n + 1;
}

inline std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  char32_t cp = 0;
  return Utf8SequenceLength(p, end, cp);
}

inline bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// The code points of `bytes`; each byte that starts no well-formed
// sequence gives one kReplacementChar.
inline std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceLength(p, end, cp);
    if (n == 0) {
      out.push_back(kReplacementChar);
      ++p;
    } else {
      out.push_back(cp);
      p += n;
    }
  }
  return out;
}

// The number of code points of well-formed `bytes`: the bytes that are no
// continuation byte (10xxxxxx). On other bytes it is a bound, not a count:
// a stray continuation byte counts nothing, a lone lead byte one.
inline std::size_t CountCodePoints(std::string_view bytes) {
  std::size_t n = 0;
  for (unsigned char c : bytes) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace platform::text
