// Decoding a text whole and as it arrives in chunks, for the tests and the
// fuzz target that hold both to the same values and the same refusals.
#pragma once

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/data/JsonText.h"

namespace testsupport {

// Hands out `text` `chunk` bytes at a time. The kept bytes move to a fresh
// buffer each time and the old one is freed, so a reader that used a view
// after asking for more would read freed memory (caught by the sanitizer)
// or wrong bytes (caught by the comparison).
class ChunkedJsonInput final : public platform::data::JsonInput {
 public:
  ChunkedJsonInput(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  bool more(std::string_view& view, std::size_t keep) override {
    const std::string_view kept = view.substr(keep);
    const std::size_t n = std::min(chunk_, text_.size() - next_);
    auto buf = std::make_unique<std::string>(kept);
    buf->append(text_.substr(next_, n));
    next_ += n;
    buf_ = std::move(buf);
    view = *buf_;
    return n > 0;
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t next_ = 0;
  std::unique_ptr<std::string> buf_;
};

// The variant's text (rows read by column, as the wire client reads them),
// or "refused: " and the refusal's text.
inline std::string DecodedOrRefusal(platform::data::JsonReader&& r) {
  try {
    r.setRowsByColumn(true);
    std::string out;
    platform::data::json_text::appendVariant(out, r.readVariant());
    r.finish();
    return out;
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

inline std::string DecodedWhole(std::string_view text) { return DecodedOrRefusal(platform::data::JsonReader(text)); }

inline std::string DecodedInChunks(std::string_view text, std::size_t chunk) {
  ChunkedJsonInput in(text, chunk);
  return DecodedOrRefusal(platform::data::JsonReader(in));
}

}  // namespace testsupport
