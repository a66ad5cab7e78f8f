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
#include "tests/support/ChunkedJsonInput.h"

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
  if (testsupport::DecodedWhole(text) != testsupport::DecodedInChunks(text, size > 0 ? 1 + data[0] % 13 : 1))
    std::abort();
  return 0;
}
