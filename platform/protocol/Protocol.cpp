/*
 * Frames outgoing messages as lines and validates UTF-8 by decoding it one character at a time.
 */
#include "platform/protocol/Protocol.h"

#include <cstdint>

namespace platform::protocol {

std::string FrameLine(std::string_view message) {
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message).push_back(kLineEnd);
  return framed;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n = 0;
    std::uint32_t cp = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 would exceed U+10FFFF.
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
      return false;
    }
    // A character takes n + 1 bytes: with n = 2 and only 2 bytes left, it is cut short.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

}  // namespace platform::protocol
