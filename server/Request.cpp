#include "server/Request.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/data/JsonText.h"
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

// Params that the builder left in the line: their bytes [begin, end), what
// their document would have been charged, whether an object in them names
// a member twice, whether the array is empty.
struct SkippedParams {
  std::size_t begin, end, bytes;
  bool duplicates, empty;
};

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
    const std::size_t cost = kMember + (k.size() > 15 ? k.size() + 1 + kBlock : 0);
    if (!charge(cost)) return false;
    if (skipDepth_ > 0) {
      skipped_.bytes += cost;
      noteKey(k);
      return true;
    }
    armed_ = at_ && k == "params" && inRequestObject();
    pendingKey_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  // Makes the params array of each request object no document: the
  // builder then charges for it as for its document but places a
  // SkippedParams (as binary) where it would be, read back by
  // Request::fromJson.
  // `at` is where the parser has read to in the text that starts at `begin`.
  void skipParams(const char* begin, const char* const* at) {
    begin_ = begin;
    at_ = at;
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
    armed_ = false;
    if (skipDepth_ > 0) {
      skipped_.bytes += kSlot + extra;
      if (skipDepth_ == 1) skipped_.empty = false;
      return true;
    }
    place(std::forward<V>(v));
    return true;
  }

  bool open(json::value_t type) {
    if (!charge(kSlot + kContainer)) return false;
    const bool startSkip = armed_ && type == json::value_t::array;
    armed_ = false;
    if (startSkip || skipDepth_ > 0) {
      if (startSkip) {
        // The parser has just read the '['.
        skipped_ = SkippedParams{static_cast<std::size_t>(*at_ - begin_) - 1, 0, 0, false, true};
      } else if (skipDepth_ == 1) {
        skipped_.empty = false;
      }
      skipped_.bytes += kSlot + kContainer;
      if (keys_.size() <= static_cast<std::size_t>(skipDepth_)) keys_.emplace_back();
      keys_[static_cast<std::size_t>(skipDepth_)].clear();
      ++skipDepth_;
      return true;
    }
    // Pointers into the open containers stay valid: a container only grows
    // while it is the innermost open one.
    stack_.push_back(place(type));
    return true;
  }

  bool close() {
    if (skipDepth_ == 0) {
      stack_.pop_back();
      return true;
    }
    if (--skipDepth_ == 0) {
      // The parser has just read the ']'.
      skipped_.end = static_cast<std::size_t>(*at_ - begin_);
      json::binary_t bytes(std::vector<std::uint8_t>(sizeof skipped_));
      std::memcpy(bytes.data(), &skipped_, sizeof skipped_);
      *pendingKey_ = json::binary(std::move(bytes));
    }
    return true;
  }

  // A member of an object inside skipped params; a name seen twice in one
  // object makes the params a document after all (the document keeps the
  // last of them, which the reader would not).
  void noteKey(const std::string& k) {
    auto& seen = keys_[static_cast<std::size_t>(skipDepth_) - 1];
    if (std::find(seen.begin(), seen.end(), k) != seen.end()) skipped_.duplicates = true;
    else seen.push_back(k);
  }

  // The object open is a request: the line's root, or an element of the
  // root array (a batch).
  bool inRequestObject() const {
    if (stack_.empty() || stack_[0] != &root_) return false;
    if (stack_.size() == 1) return root_.is_object();
    return stack_.size() == 2 && root_.is_array() && stack_[1]->is_object();
  }

  json& root_;
  MemoryBudget::Reservation* memory_;
  std::vector<json*> stack_;
  json* pendingKey_ = nullptr;
  std::size_t charged_ = 0;
  bool overBudget_ = false;
  bool syntaxError_ = false;
  // Skipping params (skipParams): the text, where the parser is in it, the
  // next array being params, the depth inside them, their record and the
  // member names of each object open inside them.
  const char* begin_ = nullptr;
  const char* const* at_ = nullptr;
  bool armed_ = false;
  int skipDepth_ = 0;
  SkippedParams skipped_{};
  std::vector<std::vector<std::string>> keys_;
};

// An iterator over a text that leaves in *at where it has read to, so that
// the builder knows the bytes of a value. The parser reads one byte at a
// time and ahead only after a number or literal, never past a ']'.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  const char** at;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    *at = ++p;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
  bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

// decodeJson for a request line: the params arrays of its requests are left
// in the text (CountingBuilder::skipParams).
json decodeLine(std::string_view text, MemoryBudget::Reservation* memory) {
  if (text.find('\0') != std::string_view::npos)
    throw RpcError(rpc_code::kParseError, "Mensagem JSON malformada: byte nulo na linha.");
  json root;
  CountingBuilder builder(root, memory);
  const char* at = text.data();
  builder.skipParams(text.data(), &at);
  const TrackingIterator first{text.data(), &at}, last{text.data() + text.size(), &at};
  const bool ok = json::sax_parse(first, last, &builder, json::input_format_t::json, true);
  if (ok) return root;
  if (builder.overBudget()) {
    root = json();
    throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
  }
  throw RpcError(rpc_code::kParseError, "Mensagem JSON malformada.");
}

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
      for (const auto& [k, e] : v.items())
        n += kMember + (k.size() > 15 ? k.size() + 1 + kBlock : 0) + estimateBytes(e);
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
  json j = decodeLine(line, nullptr);
  return fromJson(j, idOut, line);
}

Request Request::fromJson(json& j, json* idOut) { return fromJson(j, idOut, {}); }

Request Request::fromJson(json& j, json* idOut, std::string_view line) {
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
    if (params->is_binary()) {
      SkippedParams s;
      std::memcpy(&s, params->get_binary().data(), sizeof s);
      r.paramsText.assign(line.substr(s.begin, s.end - s.begin));
      r.paramsBytes = s.bytes;
      r.paramsEmpty = s.empty;
      // A member named twice: the document's reading (the last one) holds.
      if (s.duplicates) {
        r.params = json::parse(r.paramsText);
        r.paramsText.clear();
      }
    } else {
      if (!params->is_array() && !params->is_object())
        throw RpcError(rpc_code::kInvalidRequest, "params deve ser uma lista ou um objeto.");
      r.params = std::move(*params);
    }
  }
  auto save = j.find(platform::protocol::kSaveMember);
  if (save != j.end()) r.save = std::move(*save);
  return r;
}

RequestLine RequestLine::parse(std::string_view line, MemoryBudget::Reservation* memory, std::size_t maxBatch) {
  checkLine(line);
  json j = decodeLine(line, memory);
  RequestLine out;
  auto item = [line](json& element) {
    Item it;
    try {
      it.request = Request::fromJson(element, &it.errorId, line);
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

namespace {

// The old reading of params, from their document: each element, a
// by-reference wrapper {"ref": value} unwrapped, decoded from its text.
std::vector<platform::data::Variant> argumentsOf(const json& params) {
  std::vector<platform::data::Variant> args;
  if (params.is_null()) return args;
  if (!params.is_array()) throw RpcError(rpc_code::kInvalidParams, "Os argumentos devem vir numa lista posicional.");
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

// One element of params that is an object, from its text: the value of a
// by-reference wrapper (an object whose one member is "ref"), else the
// object itself as a variant.
platform::data::Variant objectArgument(std::string_view text) {
  platform::data::JsonReader r(text);
  std::string scratch;
  if (r.objectOpen() && r.readKey(scratch) == "ref") {
    const std::size_t begin = r.offset();
    r.skipValue();
    const std::size_t end = r.offset();
    if (!r.objectNext()) return platform::data::variantFromText(text.substr(begin, end - begin));
  }
  return platform::data::variantFromText(text);
}

}  // namespace

std::vector<platform::data::Variant> Request::arguments() const {
  if (paramsText.empty()) return argumentsOf(params);
  // Straight from the line's text, once. The line is JSON and no object in
  // params names a member twice, so the reader takes what the document
  // took and gives the same values; where it refuses an element, the
  // document decides, so that the reply says what it said before (the
  // same words, the same byte offsets) or the document's reading holds.
  try {
    std::vector<platform::data::Variant> args;
    platform::data::JsonReader r(paramsText);
    if (r.arrayOpen()) do {
        if (r.peek() == '{') {
          const std::size_t begin = r.offset();
          r.skipValue();
          args.push_back(objectArgument(std::string_view(paramsText).substr(begin, r.offset() - begin)));
        } else {
          args.push_back(r.readVariant());
        }
      } while (r.arrayNext());
    r.finish();
    return args;
  } catch (const std::exception&) {
  }
  return argumentsOf(json::parse(paramsText));
}

std::size_t Request::paramsEstimate() const { return paramsText.empty() ? estimateBytes(params) : paramsBytes; }

bool Request::noParams() const {
  if (!paramsText.empty()) return paramsEmpty;
  return params.is_null() || (params.is_array() && params.empty()) || (params.is_object() && params.empty());
}

std::string replyLine(const json& id, const json& result) {
  json j = {{"jsonrpc", platform::protocol::kJsonRpcVersion}, {"id", id}, {"result", result}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string errorLine(const json& id, int code, const std::string& message) {
  json j = {{"jsonrpc", platform::protocol::kJsonRpcVersion},
            {"id", id},
            {"error", {{"code", code}, {"message", message}}}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace server
