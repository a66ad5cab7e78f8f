// The reader over a refilling input (a reply read as it arrives) decodes as
// over the whole text: the same values, the same refusals with the same
// texts and offsets, wherever the chunks cut the tokens.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/JsonText.h"
#include "tests/support/ChunkedJsonInput.h"

namespace {

using testsupport::DecodedInChunks;
using testsupport::DecodedWhole;

const char* const kPacket =
    R"({"packet":{"fields":[{"name":"COD","size":20,"type":"string"},{"name":"VAL","type":"float"},)"
    R"({"name":"N","type":"integer"},{"name":"OK","type":"boolean"},{"name":"AT","type":"datetime"}],)"
    R"("rows":[["a\"b\\c\u00e9\ud83d\ude00",1.5e-3,-42,true,"2026-01-02T03:04:05"],)"
    R"(["ação 😀",  123456789.125 , 9007199254740993,false,null],["a\"b\\c\u00e9\ud83d\ude00",0,0,true,null]]}})";

TEST(JsonInputTest, ChunksDecodeAsTheWholeText) {
  const std::vector<std::string> texts = {
      kPacket,
      // rows before the fields, read again once the fields are known
      R"({"packet":{"rows":[["x",1.0],["y",2.25]],"delta":false,"fields":[{"name":"A","size":1,"type":"string"},{"name":"B","type":"float"}]}})",
      R"({"packet":{"delta":true,"fields":[{"name":"A","type":"integer"}],"rows":[{"op":"update","old":[1],"new":[2]},{"op":"insert","new":[3]}]}})",
      R"([ [], "", [[["deep"]]], -0.0, 1E+2, 12345678901234567890.5, "\/\b\f\n\r\t", true, false, null ])",
      R"({"datetime":"2026-03-04T05:06:07"})",
  };
  for (const std::string& text : texts) {
    const std::string whole = DecodedWhole(text);
    ASSERT_EQ(whole.rfind("refused", 0), std::string::npos) << whole;
    for (std::size_t chunk : {1, 2, 3, 5, 7, 64, 4096})
      EXPECT_EQ(DecodedInChunks(text, chunk), whole) << text << " by " << chunk;
  }
}

TEST(JsonInputTest, RefusalsAreTheSameTextAtTheSameOffset) {
  std::vector<std::string> texts = {
      R"({"packet":{"fields":[{"name":"A","type":"float"}],"rows":[[1.5],["x"]]}})",
      R"({"packet":{"fields":[{"name":"A","size":2,"type":"string"}],"rows":[["abc"]]}})",
      R"(["\ud83d"])",
      R"(["\u12"])",
      "[\"\xC3\"]",
      "[\"a\x01\"]",
      R"([1.])",
      R"([1e])",
      R"([tru])",
      R"([1,])",
      R"([1] x)",
      R"({"a" 1})",
      R"([99999999999999999999])",
      R"({"packet":{"fields":[],"rows":[]}} {)",
      std::string(80, '[') + std::string(80, ']'),
  };
  // every cut of a good reply
  const std::string good = kPacket;
  for (std::size_t n = 0; n < good.size(); ++n) texts.push_back(good.substr(0, n));
  for (const std::string& text : texts) {
    const std::string whole = DecodedWhole(text);
    ASSERT_EQ(whole.rfind("refused", 0), 0u) << text;
    for (std::size_t chunk : {1, 3, 16}) EXPECT_EQ(DecodedInChunks(text, chunk), whole) << text << " by " << chunk;
  }
}

}  // namespace
