// libFuzzer target: one request line through the parser and the argument
// decoder, as the server reads it from a client. Params that the parser
// leaves in the line are decoded straight from their text; the same params
// made a document (the other reading) must give the same arguments or the
// same refusal, word for word, and the same memory estimate.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/PacketCodec.h"
#include "server/Request.h"

namespace {

struct Outcome {
  std::optional<std::vector<platform::data::Variant>> args;
  int code = 0;
  std::string message;
};

Outcome argumentsOf(const server::Request& r) {
  Outcome o;
  try {
    o.args = r.arguments();
  } catch (const server::RpcError& e) {
    o.code = e.code();
    o.message = e.what();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    server::Request r = server::Request::parse(line);
    if (r.method == "login") return 0;
    const Outcome fromText = argumentsOf(r);
    if (fromText.args)
      for (const auto& arg : *fromText.args) platform::data::variantToJson(arg).dump();
    if (!r.paramsText.empty()) {
      server::Request document = r;
      document.params = nlohmann::json::parse(r.paramsText);
      document.paramsText.clear();
      const Outcome fromDocument = argumentsOf(document);
      if (fromText.args.has_value() != fromDocument.args.has_value()) std::abort();
      if (fromText.args && *fromText.args != *fromDocument.args) std::abort();
      if (fromText.code != fromDocument.code || fromText.message != fromDocument.message) std::abort();
      if (r.paramsEstimate() != document.paramsEstimate() || r.noParams() != document.noParams()) std::abort();
    }
  } catch (const server::RpcError&) {
  }
  return 0;
}
