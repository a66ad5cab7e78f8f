#include "server/Request.h"

#include <algorithm>

#include "platform/data/PacketCodec.h"

namespace server {

using nlohmann::json;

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

// --- decoding with a memory count ---------------------------------------------

namespace {

// What the decoded form costs, about: every value its slot (with the slack of
// a growing array, whose old and new buffers live side by side while it
// grows), containers and long strings their heap blocks, object members
// their tree node. Generous rather than exact.
constexpr std::size_t kSlot = 3 * sizeof(json);
constexpr std::size_t kBlock = 16;  // allocator overhead of one heap block
constexpr std::size_t kContainer = 48 + kBlock;
constexpr std::size_t kMember = 64 + kBlock;

std::size_t textBytes(const std::string& s) {
  // The string object on the heap, and its own buffer beyond the short form.
  return sizeof(std::string) + kBlock + (s.size() > 15 ? s.size() + 1 + kBlock : 0);
}

// Reservations grow in steps, so that a large line does not touch the shared
// count for every value.
constexpr std::size_t kStep = 64 * 1024;

// Builds the DOM from nlohmann's SAX events, counting as it goes.
class CountingBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  CountingBuilder(json& root, MemoryBudget::Reservation* memory) : root_(root), memory_(memory) {}

  bool null() { return value(nullptr, 0); }
  bool boolean(bool v) { return value(v, 0); }
  bool number_integer(number_integer_t v) { return value(v, 0); }
  bool number_unsigned(number_unsigned_t v) { return value(v, 0); }
  bool number_float(number_float_t v, const string_t&) { return value(v, 0); }
  bool string(string_t& v) {
    const std::size_t cost = textBytes(v);
    return value(std::move(v), cost);
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(string_t& k) {
    if (!charge(kMember + (k.size() > 15 ? k.size() + 1 + kBlock : 0))) return false;
    pendingKey_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    syntaxError_ = true;
    return false;
  }

  bool overBudget() const { return overBudget_; }
  bool syntaxError() const { return syntaxError_; }

 private:
  bool charge(std::size_t bytes) {
    charged_ += bytes;
    if (!memory_ || charged_ <= memory_->bytes()) return true;
    if (memory_->growTo(charged_ + kStep) || memory_->growTo(charged_)) return true;
    overBudget_ = true;
    return false;
  }

  // Places a value where the parser is: the root, the next element of the
  // open array, or the member whose key came last. Returns where it went.
  template <class V>
  json* place(V&& v) {
    if (stack_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(json(std::forward<V>(v)));
      return &parent.back();
    }
    *pendingKey_ = json(std::forward<V>(v));
    return pendingKey_;
  }

  template <class V>
  bool value(V&& v, std::size_t extra) {
    if (!charge(kSlot + extra)) return false;
    place(std::forward<V>(v));
    return true;
  }

  bool open(json::value_t type) {
    if (!charge(kSlot + kContainer)) return false;
    // Pointers into the open containers stay valid: a container only grows
    // while it is the innermost open one.
    stack_.push_back(place(type));
    return true;
  }

  json& root_;
  MemoryBudget::Reservation* memory_;
  std::vector<json*> stack_;
  json* pendingKey_ = nullptr;
  std::size_t charged_ = 0;
  bool overBudget_ = false;
  bool syntaxError_ = false;
};

}  // namespace

json decodeJson(std::string_view text, MemoryBudget::Reservation* memory) {
  // The JSON reader takes a NUL byte for the end of the text, which would let
  // anything after one pass unread; JSON itself has no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos)
    throw RpcError(rpc_code::kParseError, "Mensagem JSON malformada: byte nulo na linha.");
  json root;
  CountingBuilder builder(root, memory);
  // Strict: one value, then nothing but blanks.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (ok) return root;
  if (builder.overBudget()) {
    root = json();
    throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
  }
  throw RpcError(rpc_code::kParseError, "Mensagem JSON malformada.");
}

std::size_t estimateBytes(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return kSlot + textBytes(v.get_ref<const std::string&>());
    case json::value_t::array: {
      std::size_t n = kSlot + kContainer;
      for (const auto& e : v) n += estimateBytes(e);
      return n;
    }
    case json::value_t::object: {
      std::size_t n = kSlot + kContainer;
      for (const auto& [k, e] : v.items()) n += kMember + (k.size() > 15 ? k.size() + 1 + kBlock : 0) + estimateBytes(e);
      return n;
    }
    default: return kSlot;
  }
}

// --- requests --------------------------------------------------------------

namespace {

// The checks of a whole line before it is decoded.
void checkLine(std::string_view line) {
  if (!isValidUtf8(line)) throw RpcError(rpc_code::kParseError, "Mensagem com UTF-8 inválido.");
  if (nestingDepth(line) > kMaxDepth)
    throw RpcError(rpc_code::kInvalidRequest, "Mensagem com aninhamento profundo demais.");
}

}  // namespace

Request Request::parse(std::string_view line, json* idOut) {
  checkLine(line);
  json j = decodeJson(line, nullptr);
  return fromJson(j, idOut);
}

Request Request::fromJson(json& j, json* idOut) {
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
  if (version == j.end() || *version != platform::protocol::kJsonRpcVersion)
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
  auto save = j.find(platform::protocol::kSaveMember);
  if (save != j.end()) r.save = std::move(*save);
  return r;
}

RequestLine RequestLine::parse(std::string_view line, MemoryBudget::Reservation* memory, std::size_t maxBatch) {
  checkLine(line);
  json j = decodeJson(line, memory);
  RequestLine out;
  auto item = [](json& element) {
    Item it;
    try {
      it.request = Request::fromJson(element, &it.errorId);
    } catch (const RpcError& e) {
      it.errorCode = e.code();
      it.errorMessage = e.what();
    }
    return it;
  };
  if (!j.is_array()) {
    out.items.push_back(item(j));
    return out;
  }
  if (j.empty()) throw RpcError(rpc_code::kInvalidRequest, "Lote de requisições vazio.");
  if (j.size() > maxBatch)
    throw RpcError(rpc_code::kInvalidRequest,
                   "Lote com requisições demais: no máximo " + std::to_string(maxBatch) + " por linha.");
  out.batch = true;
  out.items.reserve(j.size());
  for (auto& element : j) out.items.push_back(item(element));
  return out;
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
  json j = {{"jsonrpc", platform::protocol::kJsonRpcVersion}, {"id", id}, {"result", result}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string errorLine(const json& id, int code, const std::string& message) {
  json j = {{"jsonrpc", platform::protocol::kJsonRpcVersion}, {"id", id},
            {"error", {{"code", code}, {"message", message}}}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace server
