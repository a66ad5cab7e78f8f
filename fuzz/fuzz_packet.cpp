// libFuzzer target: the one JSON text decoder, as packets and as variants
// (the form of every reply). Whatever it accepts must encode, and a second
// decode and encode must give the same text (the coding is stable); rows
// decoded by column (as the wire client reads them) give the same text and
// the same refusals as rows decoded by row; read from an input that hands
// the text out in small chunks (as a reply arrives), the same value or the
// same refusal, word for word.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"

namespace {

class ChunkedInput final : public platform::data::JsonInput {
 public:
  ChunkedInput(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  bool more(std::string_view& view, std::size_t keep) override {
    std::string next(view.substr(keep));
    const std::size_t n = std::min(chunk_, text_.size() - at_);
    next.append(text_.substr(at_, n));
    at_ += n;
    buf_ = std::move(next);
    view = buf_;
    return n > 0;
  }

 private:
  std::string_view text_;
  std::size_t chunk_, at_ = 0;
  std::string buf_;
};

template <class Reader>
std::string decodeVariant(Reader&& r) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string byRow = "refused", byColumn = "refused";
  try {
    const std::string once = platform::data::packetToText(platform::data::packetFromText(text));
    const std::string twice = platform::data::packetToText(platform::data::packetFromText(once));
    if (once != twice) std::abort();
    byRow = once;
  } catch (const platform::data::PacketError&) {
  } catch (const platform::data::VariantError&) {
  }
  try {
    platform::data::JsonReader r(text);
    r.setRowsByColumn(true);
    const platform::data::Packet p = r.readPacket();
    r.finish();
    byColumn = platform::data::packetToText(p);
  } catch (const platform::data::PacketError&) {
  } catch (const platform::data::VariantError&) {
  }
  if (byRow != byColumn) std::abort();
  try {
    std::string once, twice;
    platform::data::json_text::appendVariant(once, platform::data::variantFromText(text));
    platform::data::json_text::appendVariant(twice, platform::data::variantFromText(once));
    if (once != twice) std::abort();
  } catch (const platform::data::PacketError&) {
  } catch (const platform::data::VariantError&) {
  }
  ChunkedInput chunked(text, size > 0 ? 1 + data[0] % 13 : 1);
  if (decodeVariant(platform::data::JsonReader(text)) != decodeVariant(platform::data::JsonReader(chunked)))
    std::abort();
  return 0;
}
