// Rows stored by column: constant columns, the string pool, the view order,
// and packets decoded by column shared with a dataset.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/ColumnTable.h"
#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"

using namespace platform::data;

namespace {

// Four rows; CDDESP is one value down the whole column, NMPRODUTO repeats.
const char* const kText =
    R"({"fields":[{"name":"CDPRODUTO","size":6,"type":"string"},{"name":"CDDESP","size":3,"type":"string"},)"
    R"({"name":"NMPRODUTO","size":20,"type":"string"},{"name":"VRJAN","type":"float"},{"name":"QT","type":"integer"}],)"
    R"("rows":[["10","001","Caneta",1.5,1],["11","001","Caneta",null,2],["12","001","Lápis",-0.0,3],)"
    R"(["13","001","Caneta",4,null]]})";

Packet ByColumn(const std::string& text) {
  JsonReader r(text);
  r.setRowsByColumn(true);
  Packet p = r.readPacket();
  r.finish();
  return p;
}

std::vector<std::string> Cells(ClientDataSet& ds, const std::string& field) {
  std::vector<std::string> out;
  const Field& f = ds.FieldByName(field);
  for (int r = 0; r < ds.RecordCount(); ++r) out.push_back(f.ValueAt(r).isNull() ? "null" : f.ValueAt(r).toString());
  return out;
}

void Set(ClientDataSet& ds, int row, const std::string& field, const Variant& v) {
  ds.MoveTo(row);
  ds.Edit();
  ds.FieldByName(field).SetValue(v);
  ds.Post();
}

}  // namespace

TEST(ColumnStorage, DecodingByColumnGivesTheSamePacketAsByRow) {
  const Packet rows = packetFromText(kText);
  const Packet cols = ByColumn(kText);
  ASSERT_NE(cols.rows.columns(), nullptr);
  EXPECT_EQ(cols.rows.size(), 4u);
  EXPECT_EQ(packetToText(cols), packetToText(rows));  // written without listing the rows
  ASSERT_NE(cols.rows.columns(), nullptr);
  EXPECT_TRUE(cols.rows.columns()->column(1).constant());
  EXPECT_EQ(cols, rows);  // lists the rows, cell by cell
  EXPECT_EQ(cols.rows.columns(), nullptr);
  EXPECT_EQ(std::signbit(cols.rows[2][3].toFloat()), true) << "-0.0 keeps its sign";
  EXPECT_TRUE(cols.rows[1][3].isNull());
}

TEST(ColumnStorage, ErrorsByColumnNameWhatAndWhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"fields":[{"name":"A","size":2,"type":"string"}],"rows":[["ab"],["abc"]]})",
       "linha 1, campo A: texto com mais de 2"},
      {R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1],[1.5]]})",
       "linha 1, campo A: esperado número inteiro"},
      {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1],[2,3]]})", "linha 1: 2 células para 1 campos"},
  };
  for (const auto& [text, what] : cases) {
    try {
      ByColumn(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const PacketError& e) {
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
  }
}

// Rows of a text, an integer and a float field in every form the writer
// puts and in many it never puts: decoded by column they give the packet,
// bit for bit, or the error (text and offset) that decoding by row gives.
TEST(ColumnStorage, EveryRowDecodesByColumnAsByRow) {
  const char* const rows[] = {
      R"(["abc",1,1.5])",
      R"(["",0,0])",
      R"(["x",-0,-0.0])",
      R"(["x",-0,-0])",
      R"(["x",7,0.05])",
      R"(["x",7,1230.0])",
      R"(["x",7,1230.000])",
      R"(["x",7,-21474836.48])",
      R"(["x",7,2147483647])",
      R"(["x",7,2147483648.0])",
      R"(["x",7,-2147483648.00])",
      R"(["x",7,-2147483649])",
      R"(["x",123456789012345678,123456789012345678])",
      R"(["x",1234567890123456789,1234567890123.456789])",
      R"(["x",9223372036854775807,9223372036854775808])",
      R"(["x",-9223372036854775808,-12345678901234567890])",
      R"(["x",7,9007199254740993.0])",
      R"(["x",7,900719925474099.3])",
      R"(["x",7,0.1234567890123456789])",
      R"(["x",7,12345678.12345678])",
      R"(["x",7,1e5])",
      R"(["x",7,1.5E-3])",
      R"(["x",7,1e400])",
      R"(["x",7,01])",
      R"(["x",7,1.])",
      R"(["x",7,.5])",
      R"(["x",7,-])",
      R"(["x",1.5,2])",
      R"(["x",7,true])",
      R"(["x",7,"1"])",
      R"(["x", 7, 1.5])",
      R"([ "x",7,1.5 ])",
      R"(["a]b",7,1.5])",
      R"(["a\"b",7,1.5])",
      R"(["\u00e9",7,1.5])",
      R"(["é",7,1.5])",
      "[\"\xc3\",7,1.5]",
      "[\"\xed\xa0\x80\",7,1.5]",
      "[\"a\tb\",7,1.5]",
      R"(["abcdef",7,1.5])",
      R"(["éééééé",7,1.5])",
      R"(["ééééé",7,1.5])",
      R"([null,null,null])",
      R"([nul,7,1.5])",
      R"(["x",7])",
      R"(["x",7,1.5,2])",
      R"(["x",7,1.5,])",
      R"([])",
      R"("x")",
      R"({"a":1})",
      R"(["x",7,1.5)",
  };
  const std::string head = R"({"fields":[{"name":"T","size":5,"type":"string"},{"name":"I","type":"integer"},)"
                           R"({"name":"F","type":"float"}],"rows":[["first",1,2.5],)";
  auto decode = [](const std::string& text, bool byColumn, std::string& error) {
    Packet p;
    try {
      JsonReader r(text);
      r.setRowsByColumn(byColumn);
      p = r.readPacket();
      r.finish();
    } catch (const PacketError& e) {
      error = e.what();
    }
    return p;
  };
  auto bits = [](const Packet& p) {
    std::string out;
    for (const Row& row : p.rows)
      for (const Variant& v : row)
        out += v.isNull()                         ? std::string("null;")
               : v.type() == Variant::Type::Float ? std::to_string(std::bit_cast<std::uint64_t>(v.toFloat())) + ";"
                                                  : v.debugString() + ";";
    return out;
  };
  // Texts long enough to be read a word at a time, with a byte that needs
  // a closer look at every place in and around the words.
  std::vector<std::string> wide;
  for (const char* odd : {"\\\"", "\\u00e9", "\t", "\x7f", "\xc3\xa9", "\xc3", "\"x"})
    for (std::size_t at = 0; at <= 20; ++at)
      wide.push_back("[\"" + std::string(at, 'a') + odd + std::string(20 - at, 'b') + "\",7,1.5]");
  const std::string wideHead = R"({"fields":[{"name":"T","size":40,"type":"string"},{"name":"I","type":"integer"},)"
                               R"({"name":"F","type":"float"}],"rows":[["first",1,2.5],)";
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* row : rows) cases.emplace_back(head, row);
  for (const std::string& row : wide) cases.emplace_back(wideHead, row);
  for (const auto& [front, row] : cases) {
    SCOPED_TRACE(row);
    // Alone after a first row, and as the second of two.
    for (const std::string& text : {front + row + "]}", front + row + "," + row + "]}"}) {
      std::string byRowError, byColumnError;
      const Packet byRow = decode(text, false, byRowError);
      const Packet byColumn = decode(text, true, byColumnError);
      EXPECT_EQ(byColumnError, byRowError);
      if (byRowError.empty()) {
        EXPECT_EQ(bits(byColumn), bits(byRow));
      }
    }
  }
}

TEST(ColumnStorage, AConstantColumnTakesADifferentValueForOneRowOnly) {
  ClientDataSet ds("cds");
  ds.SetData(Variant(ByColumn(kText)));
  Set(ds, 2, "CDDESP", Variant("002"));
  EXPECT_EQ(Cells(ds, "CDDESP"), (std::vector<std::string>{"001", "001", "002", "001"}));
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetValue(Variant("14"));
  ds.Post();
  EXPECT_EQ(Cells(ds, "CDDESP"), (std::vector<std::string>{"001", "001", "002", "001", "null"}));
  ds.CancelUpdates();
  EXPECT_EQ(Cells(ds, "CDDESP"), (std::vector<std::string>{"001", "001", "001", "001"}));
}

TEST(ColumnStorage, PooledStringsFollowEditsAndCancelUpdates) {
  ClientDataSet ds("cds");
  ds.SetData(Variant(ByColumn(kText)));
  Set(ds, 0, "NMPRODUTO", Variant("Borracha"));  // a new string
  Set(ds, 2, "NMPRODUTO", Variant("Caneta"));    // one already pooled
  ds.MoveTo(3);
  ds.Delete();
  EXPECT_EQ(Cells(ds, "NMPRODUTO"), (std::vector<std::string>{"Borracha", "Caneta", "Caneta"}));
  EXPECT_EQ(DescribeDelta(ds.Delta().asPacket(), "CDPRODUTO"),
            "update(CDPRODUTO=10,NMPRODUTO Caneta->Borracha) update(CDPRODUTO=12,NMPRODUTO Lápis->Caneta) "
            "delete(CDPRODUTO=13)");
  ds.CancelUpdates();
  EXPECT_EQ(Cells(ds, "NMPRODUTO"), (std::vector<std::string>{"Caneta", "Caneta", "Lápis", "Caneta"}));
  EXPECT_EQ(Cells(ds, "CDPRODUTO"), (std::vector<std::string>{"10", "11", "12", "13"}));
  EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST(ColumnStorage, ReorderIsAViewOverTheStoredRows) {
  ClientDataSet ds("cds");
  ds.SetData(Variant(ByColumn(kText)));
  Set(ds, 1, "VRJAN", Variant(7.0));
  ds.MoveTo(1);
  ds.Reorder({3, 1, 0, 2});
  EXPECT_EQ(Cells(ds, "CDPRODUTO"), (std::vector<std::string>{"13", "11", "10", "12"}));
  EXPECT_EQ(ds.CurrentIndex(), 1);
  EXPECT_EQ(ds.FieldByName("CDPRODUTO").AsString(), "11");
  EXPECT_EQ(ds.RowStatus(), UpdateStatus::Modified);
  Set(ds, 0, "VRJAN", Variant(9.0));  // row 13, now first
  EXPECT_EQ(DescribeDelta(ds.Delta().asPacket(), "CDPRODUTO"),
            "update(CDPRODUTO=11,VRJAN null->7) update(CDPRODUTO=13,VRJAN 4->9)");
  // Data() gives the rows in the view's order.
  const Packet data = ds.Data().asPacket();
  ASSERT_EQ(data.rows.size(), 4u);
  EXPECT_EQ(data.rows[0][0], Variant("13"));
  EXPECT_EQ(data.rows[0][3], Variant(9.0));
  EXPECT_EQ(data.rows[3][0], Variant("12"));
}

TEST(ColumnStorage, APacketSharedWithADatasetIsLeftUnchangedByItsEdits) {
  const Variant packet(ByColumn(kText));
  const std::string before = packetToText(packet.asPacket());
  ClientDataSet ds("cds");
  ds.AddStringField("CDPRODUTO", 6);
  ds.AddFloatField("QT");  // integer in the packet: converted
  ds.SetData(packet);
  Set(ds, 0, "NMPRODUTO", Variant("Régua"));
  Set(ds, 1, "CDDESP", Variant("009"));
  Set(ds, 2, "QT", Variant(30.0));
  EXPECT_EQ(packetToText(packet.asPacket()), before);
  EXPECT_EQ(Cells(ds, "QT"), (std::vector<std::string>{"1", "2", "30", "null"}));
  // The dataset's own packet, shared in turn, is not changed by later edits.
  const Variant data = ds.Data();
  const std::string taken = packetToText(data.asPacket());
  Set(ds, 3, "NMPRODUTO", Variant("Cola"));
  EXPECT_EQ(packetToText(data.asPacket()), taken);
  EXPECT_NE(packetToText(ds.Data().asPacket()), taken);
}

TEST(ColumnStorage, AStringLongerThanTheDatasetsFieldIsRefused) {
  ClientDataSet ds("cds");
  ds.AddStringField("NMPRODUTO", 5);
  try {
    ds.SetData(Variant(ByColumn(kText)));
    FAIL() << "accepted";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("linha 0, campo NMPRODUTO: texto com mais de 5"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(ds.Active());
}

// Past the sizes where cells start a new chunk and texts a new block: every
// cell reads back, a repeated text is pooled once, a copy's edits and
// removals leave the original as it was.
TEST(ColumnStorage, LargeTablesReadBackAcrossChunksAndTextBlocks) {
  const std::size_t rows = 3 * 4096 + 5;
  const std::string huge(300 * 1024, 'x');  // longer than a text block
  // Texts as long as a block and one byte longer, an empty text after a long one.
  const std::string full(65535, 'y'), over(65536, 'z');
  auto text = [&](std::size_t r) {
    if (r == 7000) return huge;
    if (r == 7001) return std::string();
    if (r == 7002) return full;
    if (r == 7003) return over;
    return "produto " + std::to_string(r) + std::string(r % 40, 'p');
  };
  ColumnTable t({FieldType::String, FieldType::Float, FieldType::String});
  for (std::size_t r = 0; r < rows; ++r)
    t.appendRow({Variant(text(r)), r % 5 == 0 ? Variant() : Variant(r * 0.5), Variant(r % 2 ? "par" : "ímpar")});
  ASSERT_EQ(t.rowCount(), rows);
  EXPECT_EQ(t.strings().size(), rows + 2);
  auto intact = [&](const ColumnTable& table, std::size_t count) {
    for (std::size_t r = 0; r < count; ++r) {
      if (table.cell(r, 0) != Variant(text(r)) || table.cell(r, 1) != (r % 5 == 0 ? Variant() : Variant(r * 0.5)))
        return ::testing::AssertionFailure() << "row " << r;
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(intact(t, rows));

  ColumnTable copy = t;
  copy.setCell(4096, 0, Variant(text(1)));  // already pooled
  copy.setCell(8193, 1, Variant(-1.0));
  copy.setCell(rows - 1, 2, Variant("novo"));
  EXPECT_EQ(copy.strings().size(), rows + 3);
  EXPECT_EQ(copy.cell(4096, 0), Variant(text(1)));
  EXPECT_EQ(copy.cell(8193, 1), Variant(-1.0));
  for (std::size_t r = 0; r < 4100; ++r) copy.popRow();  // back over a chunk's start
  EXPECT_EQ(copy.rowCount(), rows - 4100);
  EXPECT_EQ(copy.cell(rows - 4101, 2), Variant((rows - 4101) % 2 ? "par" : "ímpar"));
  EXPECT_TRUE(intact(t, rows));
  EXPECT_EQ(t.cell(rows - 1, 2), Variant((rows - 1) % 2 ? "par" : "ímpar"));

  for (std::size_t r = 7000; r < 7004; ++r) EXPECT_EQ(copy.cell(r, 0), Variant(text(r))) << r;

  const ColumnTable picked = t.gather({static_cast<std::uint32_t>(rows - 1), 7000, 4095, 4096});
  EXPECT_EQ(picked.row(0),
            (Row{Variant(text(rows - 1)), Variant((rows - 1) * 0.5), Variant((rows - 1) % 2 ? "par" : "ímpar")}));
  EXPECT_EQ(picked.cell(1, 0), Variant(huge));
  EXPECT_TRUE(picked.cell(2, 1).isNull());  // 4095 is a multiple of 5
  EXPECT_EQ(picked.cell(3, 1), Variant(4096 * 0.5));
}

// Float cells read back bit for bit: -0.0 after 0.0 (a column that holds one
// value must not take them for one), NaN, the limits, across chunks; then in
// a copy written again and with removals across a chunk's start.
TEST(ColumnStorage, FloatCellsReadBackBitForBit) {
  const double cases[] = {0.0,     -0.0,   0.25,         123.45,       -123.45,     0.1 + 0.2,
                          1.0 / 3, 0.005,  21474836.47,  -21474836.48, 21474836.48, 1e300,
                          -1e-300, 5e-324, std::nan(""), 12345678901.0};
  const std::size_t per = sizeof cases / sizeof cases[0];
  auto bits = [](const Variant& v) { return std::bit_cast<std::uint64_t>(v.toFloat()); };
  // Column 0 takes the cases in the second chunk only, column 1 everywhere.
  const std::size_t rows = 2 * 4096 + 3;
  auto value = [&](std::size_t c, std::size_t r) {
    if (c == 0 && (r < 4096 || r >= 4096 + per)) return 0.01 * static_cast<double>(r % 1000);
    return cases[r % per];
  };
  ColumnTable t({FieldType::Float, FieldType::Float});
  for (std::size_t r = 0; r < rows; ++r) t.appendRow({Variant(value(0, r)), Variant(value(1, r))});
  auto intact = [&](const ColumnTable& table) {
    for (std::size_t r = 0; r < table.rowCount(); ++r)
      for (std::size_t c = 0; c < 2; ++c)
        if (bits(table.cell(r, c)) != std::bit_cast<std::uint64_t>(value(c, r)))
          return ::testing::AssertionFailure()
                 << "row " << r << " column " << c << ": " << table.cell(r, c).toFloat();
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(intact(t));

  // A copy written again in both chunks, then removals across a chunk's start.
  ColumnTable copy = t;
  copy.setCell(5, 0, Variant(0.1 + 0.2));
  copy.setCell(4096, 0, Variant(7.5));
  EXPECT_EQ(bits(copy.cell(5, 0)), std::bit_cast<std::uint64_t>(0.1 + 0.2));
  EXPECT_EQ(copy.cell(6, 0), Variant(0.06));
  EXPECT_EQ(copy.cell(4096, 0), Variant(7.5));
  for (std::size_t r = 0; r < 4100; ++r) copy.popRow();
  copy.appendRow({Variant(-0.0), Variant(2.5)});
  EXPECT_EQ(bits(copy.cell(rows - 4100, 0)), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(copy.cell(rows - 4100, 1), Variant(2.5));
  EXPECT_EQ(bits(copy.cell(rows - 4101, 1)), std::bit_cast<std::uint64_t>(value(1, rows - 4101)));
  EXPECT_TRUE(intact(t));
}

// A float column of whole numbers (held in 32 bits) that later takes a value
// that is not one, appended, written or decoded: every value reads back bit
// for bit, the earlier ones across chunks, in a copy and gathered too.
TEST(ColumnStorage, WholeNumberColumnsTakeAnyLaterFloatBitForBit) {
  const double late[] = {0.5, -0.0, 2147483648.0, -2147483649.0, std::nan(""), 1e300, 5e-324, -2147483648.0};
  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  const std::size_t rows = 4096 + 900;
  auto whole = [](std::size_t r) { return static_cast<double>(r % 500) * 10 - 2000; };
  for (const double v : late) {
    SCOPED_TRACE(v);
    ColumnTable appended({FieldType::Float}), written({FieldType::Float});
    for (std::size_t r = 0; r < rows; ++r) {
      appended.appendRow({Variant(whole(r))});
      written.appendRow({Variant(whole(r))});
    }
    const ColumnTable before = written;
    appended.appendRow({Variant(v)});
    written.setCell(4500, 0, Variant(v));
    std::string text = R"({"fields":[{"name":"V","type":"float"}],"rows":[)";
    for (std::size_t r = 0; r < rows; ++r) text += "[" + std::to_string(static_cast<int>(whole(r))) + ".0],";
    text += "[";
    json_text::appendFloat(text, v);  // NaN is written null
    text += "]]}";
    const Packet decoded = ByColumn(text);
    const ColumnTable& d = *decoded.rows.columns();
    const ColumnTable gathered = appended.gather({static_cast<std::uint32_t>(rows), 4097, 3});
    for (std::size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(bits(appended.cell(r, 0).toFloat()), bits(whole(r))) << r;
      ASSERT_EQ(bits(before.cell(r, 0).toFloat()), bits(whole(r))) << r;
      ASSERT_EQ(bits(d.cell(r, 0).toFloat()), bits(whole(r))) << r;
      const double expected = r == 4500 ? v : whole(r);
      ASSERT_EQ(bits(written.cell(r, 0).toFloat()), bits(expected)) << r;
    }
    EXPECT_EQ(bits(appended.cell(rows, 0).toFloat()), bits(v));
    if (std::isnan(v)) {
      EXPECT_TRUE(d.cell(rows, 0).isNull());
    } else {
      EXPECT_EQ(bits(d.cell(rows, 0).toFloat()), bits(v));
    }
    EXPECT_EQ(bits(gathered.cell(0, 0).toFloat()), bits(v));
    EXPECT_EQ(bits(gathered.cell(1, 0).toFloat()), bits(whole(4097)));
    EXPECT_EQ(bits(gathered.cell(2, 0).toFloat()), bits(whole(3)));
  }
}

// Columns that count up by one (distinct texts' pool indexes, row numbers)
// store their first cell alone; whatever breaks the count (a cell out of
// step, a Null, a write, a removal down to one) leaves every cell as it was.
TEST(ColumnStorage, CountingColumnsKeepEveryCellWhenTheCountBreaks) {
  const std::size_t rows = 4096 + 50;
  auto text = [](std::size_t r) { return "p" + std::to_string(r); };
  auto number = [](std::size_t r) { return static_cast<double>(r) + 1; };
  struct Case {
    const char* name;
    std::function<void(ColumnTable&, std::vector<Row>&)> change;
  };
  const Case cases[] = {
      {"none", [](ColumnTable&, std::vector<Row>&) {}},
      {"a text seen before and a number out of step",
       [&](ColumnTable& t, std::vector<Row>& want) {
         want.push_back({Variant(text(3)), Variant(7.0)});
         t.appendRow(want.back());
       }},
      {"Null cells",
       [](ColumnTable& t, std::vector<Row>& want) {
         want.push_back({Variant(), Variant()});
         t.appendRow(want.back());
       }},
      {"a write in the middle and one that changes nothing",
       [&](ColumnTable& t, std::vector<Row>& want) {
         want[4100] = {Variant("outro"), Variant(-1.0)};
         t.setRow(4100, want[4100]);
         t.setRow(5, want[5]);
       }},
      {"removals down to one row, then rows again",
       [&](ColumnTable& t, std::vector<Row>& want) {
         while (t.rowCount() > 1) t.popRow();
         want.resize(1);
         want.push_back({Variant(text(0)), Variant(0.5)});
         t.appendRow(want.back());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnTable t({FieldType::String, FieldType::Float});
    std::vector<Row> want;
    for (std::size_t r = 0; r < rows; ++r) {
      want.push_back({Variant(text(r)), Variant(number(r))});
      t.appendRow(want.back());
    }
    EXPECT_TRUE(t.column(0).counting());
    EXPECT_TRUE(t.column(1).counting());
    const ColumnTable before = t;
    c.change(t, want);
    ASSERT_EQ(t.rowCount(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) ASSERT_EQ(t.row(r), want[r]) << r;
    for (std::size_t r = 0; r < rows; ++r) ASSERT_EQ(before.row(r), (Row{Variant(text(r)), Variant(number(r))})) << r;
    const ColumnTable picked = t.gather({static_cast<std::uint32_t>(want.size() - 1), 0});
    EXPECT_EQ(picked.row(0), want.back());
    EXPECT_EQ(picked.row(1), want.front());
  }
}

// Texts added without a lookup (a column of distinct texts) and texts looked
// up mix in one pool: each reads back, a lookup finds an added text, and the
// pool keeps growing past them.
TEST(ColumnStorage, TextsAddedWithoutALookupMixWithLookedUpOnes) {
  StringPool pool;
  const std::uint32_t first = pool.intern("comum");
  std::vector<std::uint32_t> added;
  for (int i = 0; i < 5000; ++i) added.push_back(pool.add("código " + std::to_string(i)));
  EXPECT_EQ(pool.intern("comum"), first);
  // Found though it was never looked up: the same text, whichever index.
  EXPECT_EQ(pool.at(pool.intern("código 4321")), "código 4321");
  std::vector<std::uint32_t> looked;
  for (int i = 0; i < 5000; ++i) looked.push_back(pool.intern("novo " + std::to_string(i)));
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(pool.at(added[i]), "código " + std::to_string(i));
    ASSERT_EQ(pool.at(looked[i]), "novo " + std::to_string(i));
    ASSERT_EQ(pool.intern("novo " + std::to_string(i)), looked[i]) << "looked up twice, stored twice";
  }
  EXPECT_EQ(pool.size(), 10001u);
}

// A decoded column of distinct texts that later repeats earlier ones, beside
// a constant column: every cell reads back as written.
TEST(ColumnStorage, ADistinctColumnThatRepeatsLaterDecodesAsWritten) {
  std::string text = R"({"fields":[{"name":"CDPRODUTO","size":10,"type":"string"},)"
                     R"({"name":"CDDESP","size":3,"type":"string"}],"rows":[)";
  std::vector<std::string> codes;
  for (int i = 0; i < 300; ++i) codes.push_back(i < 200 ? "P" + std::to_string(i) : "P" + std::to_string(i % 7));
  for (std::size_t i = 0; i < codes.size(); ++i) text += std::string(i ? "," : "") + "[\"" + codes[i] + "\",\"001\"]";
  text += "]}";
  const Packet cols = ByColumn(text);
  ASSERT_EQ(cols.rows.size(), codes.size());
  EXPECT_TRUE(cols.rows.columns()->column(1).constant());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(cols.rows.columns()->cell(i, 0), Variant(codes[i])) << "row " << i;
    ASSERT_EQ(cols.rows.columns()->cell(i, 1), Variant("001")) << "row " << i;
  }
  EXPECT_EQ(cols, packetFromText(text));
}
