/*
 * Builds the outgoing line in one string, reserved for message and terminator together.
 */
#include "platform/protocol/Protocol.h"

namespace platform::protocol {

std::string FrameLine(std::string_view message) {
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message).push_back(kLineEnd);
  return framed;
}

}  // namespace platform::protocol
