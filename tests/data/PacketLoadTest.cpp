/*
 * Checks how packets travel as JSON text and how a ClientDataSet takes them in. Text goes through
 * packetFromText into a Packet, which is wrapped in a Variant and handed to SetData; the tests
 * then look at fields, rows and cursor. Refusals are recognised by fragments of the Portuguese
 * error messages, so rewording a message breaks the case that quotes it. The JsonText tests work
 * on single values as text, without a dataset.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"

using namespace platform::data;

namespace {

// The second row has nulls in its float and datetime columns, so loading this sample also covers
// null cells. "0001" fills its declared size of 4 exactly.
const char* kFilial = R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},
  {"name":"NMFILIAL","type":"string","size":30},{"name":"CDVERSORCAOP","type":"float"},
  {"name":"DATAINI","type":"datetime"}],
  "rows":[["0001","Matriz",3.0,"2009-01-01T00:00:00"],["0002","Centro",null,null]]})";

// The error text of loading `text` (decoding and SetData), "" when it loads.
std::string LoadError(ClientDataSet& ds, const std::string& text) {
  // Decoding reports PacketError and SetData reports DataError, so both are caught here; any other
  // exception escapes and fails the test. The message is copied into the returned string before
  // the exception object goes away.
  try {
    ds.SetData(Variant(packetFromText(text)));
    return "";
  } catch (const PacketError& e) {
    return e.what();
  } catch (const DataError& e) {
    return e.what();
  }
}

}  // namespace

TEST(PacketCodec, RoundTripOfPacketsAndDeltas) {
  Packet p = packetFromText(kFilial);
  // Fatal on purpose: the lines below index rows 0 and 1.
  ASSERT_EQ(p.rows.size(), 2u);
  // The type is checked apart from the value, since a whole number such as 3.0 must arrive as
  // Float and not as Integer.
  EXPECT_EQ(p.rows[0][2].type(), Variant::Type::Float);
  EXPECT_EQ(p.rows[0][3], Variant(DateTime{2009, 1, 1, 0, 0, 0}));
  EXPECT_EQ(packetFromText(packetToText(p)), p);
  EXPECT_NE(packetToText(p).find("3.0"), std::string::npos);  // floats keep their point

  Packet d;
  d.isDelta = true;
  d.fields = p.fields;
  // An entry is the operation, the row before and the row after. Delete leaves the second row
  // empty and Insert the first, so the codec must bring empty rows back as empty.
  d.delta = {{DeltaRow::Op::Update, p.rows[0], p.rows[1]},
             {DeltaRow::Op::Delete, p.rows[1], {}},
             {DeltaRow::Op::Insert, {}, p.rows[0]}};
  const std::string text = packetToText(d);
  EXPECT_NE(text.find(R"("delta":true)"), std::string::npos);
  EXPECT_EQ(packetFromText(text), d);
  // Packets nested in variants travel too.
  Variant v = Variant::array({Variant(p), Variant("x")});
  EXPECT_EQ(variantFromJson(variantToJson(v)), v);
}

TEST(PacketCodec, SetDataMatchesFieldsByNameAndAddsDynamicOnes) {
  ClientDataSet ds("cdsPesqFilial");
  // Declared before CDFILIAL although the packet lists CDFILIAL first: matching by position would
  // put "0001" into the name.
  auto* nm = ds.AddStringField("NMFILIAL", 30);
  nm->SetDisplayLabel("Nome");
  ds.AddStringField("CDFILIAL", 4)->SetDisplayLabel("Código");
  // The packet has no such column. The field must survive the load and read as null.
  ds.AddStringField("EXTRA", 5);
  ds.SetData(Variant(packetFromText(kFilial)));
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(nm->AsString(), "Matriz");
  EXPECT_EQ(nm->DisplayLabel(), "Nome");
  EXPECT_EQ(ds.FieldByName("CDFILIAL").AsString(), "0001");
  EXPECT_TRUE(ds.FieldByName("EXTRA").IsNull());
  Field& ver = ds.FieldByName("CDVERSORCAOP");
  EXPECT_TRUE(ver.IsDynamic());
  EXPECT_EQ(ver.DataType(), FieldType::Float);
  EXPECT_EQ(ds.Fields()[0]->FieldName(), "NMFILIAL");  // declared order first
  // Moves to the second row, whose version cell is null. The reference taken above follows the
  // cursor, so it needs no new lookup.
  ds.Next();
  EXPECT_TRUE(ver.IsNull());
  // Loading again reuses the same field objects.
  ds.SetData(Variant(packetFromText(kFilial)));
  // Compares addresses, not values: code that keeps a Field reference across a reload relies on
  // the object staying the same.
  EXPECT_EQ(&ds.FieldByName("CDVERSORCAOP"), &ver);
  // Three declared fields plus two added from the packet, CDVERSORCAOP and DATAINI. A second load
  // that added them again would give seven.
  EXPECT_EQ(ds.FieldCount(), 5);
}

TEST(PacketCodec, IntegerCellsFitFloatFields) {
  ClientDataSet ds("cdsProdDesp");
  testdata::DefineProdDesp(ds);
  // The packet calls the column integer while the dataset declares it float. This mismatch is
  // accepted and 5 reads back as 5.0, unlike string against float, which the next test expects to
  // be refused.
  ds.SetData(Variant(packetFromText(R"({"fields":[{"name":"VRORCAMENTOJAN","type":"integer"}],"rows":[[5]]})")));
  EXPECT_EQ(ds.FieldByName("VRORCAMENTOJAN").Value(), Variant(5.0));
}

TEST(PacketCodec, MalformedInputIsRefusedAndTheDatasetKeepsItsContent) {
  ClientDataSet ds("cdsProdDesp");
  testdata::DefineProdDesp(ds);
  ds.SetData(Variant(testdata::ProdDespPacket(3)));
  // Index 2 is the last of three rows, so a failed load that sent the cursor back to the start
  // would be noticed.
  ds.MoveTo(2);
  const Variant before = ds.Data();
  const int fieldsBefore = ds.FieldCount();

  struct Case {
    const char* what;
    std::string text;
    const char* expect;
  };
  // The two cases of overlong text fail at different limits. "00001" has 5 characters: the first
  // packet allows 4 itself, while the second allows 10 and only the dataset's CDFILIAL, of size 4,
  // refuses it. Row numbers in the messages count from 0.
  const Case cases[] = {
      {"invalid JSON", R"({"fields":[)", "JSON malformado"},
      {"wrong cell count", R"({"fields":[{"name":"CDPRODUTO","type":"string","size":10}],"rows":[["1","2"]]})",
       "linha 0: 2 células para 1 campos"},
      {"string too long for the packet",
       R"({"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["00001"]]})",
       "linha 0, campo CDFILIAL: texto com mais de 4 caracteres"},
      {"string too long for the dataset's field",
       R"({"fields":[{"name":"CDFILIAL","type":"string","size":10}],"rows":[["00001"]]})",
       "linha 0, campo CDFILIAL: texto com mais de 4 caracteres"},
      {"cell type not fitting", R"({"fields":[{"name":"VRORCAMENTOJAN","type":"float"}],"rows":[["dez"]]})",
       "linha 0, campo VRORCAMENTOJAN: esperado número"},
      {"field type not fitting the dataset",
       R"({"fields":[{"name":"VRORCAMENTOJAN","type":"string","size":5}],"rows":[]})",
       "campo VRORCAMENTOJAN: tipo string no pacote, float no dataset"},
      {"unknown field type", R"({"fields":[{"name":"X","type":"money"}],"rows":[]})", "tipo desconhecido \"money\""},
      {"a delta", R"({"fields":[],"delta":true,"rows":[]})", "delta"},
      {"no rows", R"({"fields":[]})", "falta a lista rows"},
      {"not an object", R"([1,2])", "esperado objeto JSON"},
      {"bad date", R"({"fields":[{"name":"D","type":"datetime"}],"rows":[["2009-02-30"]]})", "linha 0, campo D"},
  };
  for (const auto& c : cases) {
    // The same dataset goes through the whole loop, so a case that damages it also makes later
    // cases fail; look at the first failure.
    std::string err = LoadError(ds, c.text);
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(ds.Data(), before) << c.what;
    EXPECT_EQ(ds.CurrentIndex(), 2) << c.what;
    EXPECT_EQ(ds.FieldCount(), fieldsBefore) << c.what;
  }
  // Non-packets handed to SetData directly.
  EXPECT_THROW(ds.SetData(Variant()), DataError);
  EXPECT_THROW(ds.SetData(Variant("texto")), DataError);
  // Built in memory, this packet never passes the text decoder, so SetData has to count the cells
  // itself: 20 in the row against 21 fields.
  Packet wrongCells = testdata::ProdDespPacket(1);
  wrongCells.rows[0].pop_back();
  EXPECT_THROW(ds.SetData(Variant(wrongCells)), DataError);
  EXPECT_EQ(ds.Data(), before);
}

TEST(PacketCodec, EmptyPacketOpensAnEmptyDataset) {
  ClientDataSet ds("cdsTotalMes");
  ds.AddFloatField("VRTOTALJAN");
  int opened = 0;
  // Set before SetData, because loading is what opens the dataset. The event must come once even
  // when there are no rows.
  ds.OnAfterOpen = [&](ClientDataSet&) { ++opened; };
  ds.SetData(Variant(packetFromText(R"({"fields":[{"name":"VRTOTALJAN","type":"float"}],"rows":[]})")));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecNo(), 0);
}

TEST(PacketCodec, TextDecodingAgreesWithTheDocumentPath) {
  // Strings with escapes and accents, integers in float fields, nulls,
  // dates, keys in another order, extra blanks: the straight-from-text
  // decoder and the document decoder give the same packet.
  const std::string texts[] = {
      kFilial,
      R"({"fields":[{"name":"S","type":"string","size":6},{"name":"F","type":"float"},
          {"name":"I","type":"integer"},{"name":"B","type":"boolean"},{"name":"D","type":"datetime"}],
          "rows":[["a\"\\b\u00e7",5,-7,true,"2009-12-31T23:59:59"],[null,null,null,null,null],
                  ["ççççç",1e3,0,false,"2009-01-01"]]})",
      R"({"rows":[["x"]],"fields":[{"name":"S","type":"string","size":1}]})",
      R"({"fields":[{"size":2,"type":"string","name":"S"}],"rows":[],"delta":false})",
      R"({ "fields" : [ ] , "rows" : [ ] })",
  };
  // The second sample also shows that sizes count characters: "ççççç" takes 10 bytes in UTF-8 but
  // fits a size of 6. The third puts rows before fields, so cells arrive before their column types
  // are known.
  for (const auto& t : texts) {
    Packet viaDocument = packetFromJson(nlohmann::json::parse(t));
    EXPECT_EQ(packetFromText(t), viaDocument) << t;
  }
  Packet p = packetFromText(texts[1]);
  EXPECT_EQ(p.rows[0][0], Variant("a\"\\bç"));
  EXPECT_EQ(p.rows[0][1], Variant(5.0));
  EXPECT_EQ(p.rows[2][3], Variant(false));
  // A fraction in an integer column is refused, not rounded.
  EXPECT_THROW(packetFromText(R"({"fields":[{"name":"I","type":"integer"}],"rows":[[1.5]]})"), PacketError);
  EXPECT_THROW(packetFromText(R"({"fields":[{"name":"S","type":"string","size":4}],"rows":[["x"]]} x)"), PacketError);
}

TEST(JsonText, WriterEscapesReplacesBadBytesAndKeepsFloatsFloats) {
  struct Case {
    Variant value;
    const char* text;
  };
  // Byte FF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. JSON has no NaN, so it
  // is written as null and its type is lost. A datetime is wrapped in an object to keep it apart
  // from a plain string.
  const Case cases[] = {
      {Variant("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")"},
      {Variant("ç\xff"), "\"ç\xEF\xBF\xBD\""},
      {Variant(3.0), "3.0"},
      {Variant(0.1), "0.1"},
      {Variant(1e300), "1e+300"},
      {Variant(std::nan("")), "null"},
      {Variant(-7), "-7"},
      {Variant(DateTime{2009, 1, 31, 0, 0, 0}), R"({"datetime":"2009-01-31T00:00:00"})"},
  };
  for (const auto& c : cases) {
    std::string out;
    json_text::appendVariant(out, c.value);
    EXPECT_EQ(out, c.text);
    // What the writer makes, the document library reads as the same text.
    EXPECT_EQ(nlohmann::json::parse(out).dump(), nlohmann::json::parse(c.text).dump());
  }
  EXPECT_EQ(variantFromText("[1,2.5,\"x\\u00e7\\ud83d\\ude00\",true,null]"),
            Variant::array({Variant(1), Variant(2.5), Variant("xç\xF0\x9F\x98\x80"), Variant(true), Variant()}));
}

TEST(JsonText, ReaderRefusesWhatIsNoJsonSayingWhere) {
  struct Case {
    std::string text;
    const char* expect;
  };
  // Byte positions count from 0. In "[01]" the zero is byte 1 and the digit that may not follow it
  // is byte 2; "[1,2" ends after byte 3, so the cut is reported at 4. Of 65 opening brackets, the
  // one too many is byte 64.
  const Case cases[] = {
      {"[1,2", "byte 4: texto cortado"},
      {"[1] x", "byte 4: texto depois do fim do valor"},
      {"[01]", "byte 2"},
      {"[1.]", "sem dígitos depois do ponto"},
      {"\"\\ud800\"", "surrogate alto sem o baixo"},
      {"\"a\x01\"", "caractere de controle"},
      {"\"\xC3\x28\"", "não é UTF-8"},
      {std::string(65, '[') + std::string(65, ']'), "byte 64: aninhamento de mais de 64 níveis"},
      {"[tru]", "valor inválido"},
      {"99999999999999999999", "inteiro fora do intervalo de 64 bits"},
  };
  for (const auto& c : cases) {
    try {
      variantFromText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const PacketError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.text << ": " << e.what();
    }
  }
  // Exactly 64 levels are still accepted, which fixes the limit from the other side.
  EXPECT_EQ(variantFromText(std::string(64, '[') + std::string(64, ']')).type(), Variant::Type::Array);
}
