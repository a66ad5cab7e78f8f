// libFuzzer target: one request line through the parser and the argument
// decoder, as the server reads it from a client.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/PacketCodec.h"
#include "server/Request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    server::Request r = server::Request::parse(line);
    if (r.method == "login") return 0;
    for (const auto& arg : r.arguments()) platform::data::variantToJson(arg).dump();
  } catch (const server::RpcError&) {
  }
  return 0;
}
