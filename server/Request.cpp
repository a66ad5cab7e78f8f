#include "server/Request.h"

#include <algorithm>

#include "platform/data/PacketCodec.h"

namespace server {

using nlohmann::json;

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n = 0;
    std::uint32_t cp = 0;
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
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

namespace {

// Deepest nesting of arrays and objects, strings skipped. The decoders that
// follow recurse, so a line nested deeper than any real request is refused
// before it can exhaust the stack.
int nestingDepth(std::string_view s) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : s) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

constexpr int kMaxDepth = 64;

}  // namespace

Request Request::parse(std::string_view line, json* idOut) {
  if (!isValidUtf8(line)) throw RpcError(rpc_code::kParseError, "Mensagem com UTF-8 inválido.");
  if (nestingDepth(line) > kMaxDepth)
    throw RpcError(rpc_code::kInvalidRequest, "Mensagem com aninhamento profundo demais.");
  json j = json::parse(line.begin(), line.end(), nullptr, false);
  if (j.is_discarded()) throw RpcError(rpc_code::kParseError, "Mensagem JSON malformada.");
  if (!j.is_object()) throw RpcError(rpc_code::kInvalidRequest, "A requisição deve ser um objeto JSON-RPC 2.0.");
  Request r;
  auto id = j.find("id");
  if (id == j.end()) {
    r.notification = true;
  } else if (id->is_number() || id->is_string() || id->is_null()) {
    r.id = *id;
    if (idOut) *idOut = *id;
  } else {
    throw RpcError(rpc_code::kInvalidRequest, "O id da requisição deve ser número, texto ou null.");
  }
  auto version = j.find("jsonrpc");
  if (version == j.end() || *version != "2.0")
    throw RpcError(rpc_code::kInvalidRequest, "A requisição não é JSON-RPC 2.0.");
  auto method = j.find("method");
  if (method == j.end() || !method->is_string())
    throw RpcError(rpc_code::kInvalidRequest, "A requisição não tem o nome do método.");
  r.method = method->get<std::string>();
  auto params = j.find("params");
  if (params != j.end()) {
    if (!params->is_array() && !params->is_object())
      throw RpcError(rpc_code::kInvalidRequest, "params deve ser uma lista ou um objeto.");
    r.params = std::move(*params);
  }
  return r;
}

std::vector<platform::data::Variant> Request::arguments() const {
  std::vector<platform::data::Variant> args;
  if (params.is_null()) return args;
  if (!params.is_array())
    throw RpcError(rpc_code::kInvalidParams, "Os argumentos devem vir numa lista posicional.");
  args.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const json& p = params[i];
    const json& value = (p.is_object() && p.size() == 1 && p.contains("ref")) ? p["ref"] : p;
    try {
      args.push_back(platform::data::variantFromJson(value));
    } catch (const std::exception& e) {
      throw RpcError(rpc_code::kInvalidParams, "Argumento " + std::to_string(i + 1) + " inválido: " + e.what());
    }
  }
  return args;
}

std::string replyLine(const json& id, const json& result) {
  json j = {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string errorLine(const json& id, int code, const std::string& message) {
  json j = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace server
