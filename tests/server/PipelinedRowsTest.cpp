// Rows handed from the thread that steps a statement to the one that writes
// the reply: every row once, in order, its cells as read; a failure on
// either side stops the other and is the one rethrown.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/PipelinedRows.h"

namespace servertest {
namespace {

using platform::data::Variant;
using server::PipelinedRows;
using server::RowView;

std::vector<Variant> RowAt(int i) {
  return {Variant("k" + std::to_string(i)), Variant(i * 0.25),
          i % 7 == 0 ? Variant() : Variant(std::string(i % 5, 'x'))};
}

struct Case {
  const char* name;
  int rows;
  int producerFailsAt;  // -1: never
  int consumerFailsAt;
};

TEST(PipelinedRows, EveryRowOnceInOrderAndAFailureStopsBothSides) {
  const Case cases[] = {
      {"all rows, several batches and a partial one", 1000, -1, -1},
      {"no rows", 0, -1, -1},
      {"the statement fails half way", 1000, 500, -1},
      {"the writer fails half way", 1000, -1, 400},
      {"the writer fails at the first row", 1000, -1, 0},
  };
  const std::size_t batch = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelinedRows pipe({true, false, true}, batch);
    int produced = 0, consumed = 0;
    bool inOrder = true;
    auto produce = [&](const server::EachRow& add) {
      for (int i = 0; i < c.rows; ++i) {
        if (i == c.producerFailsAt) throw std::runtime_error("statement failed");
        const auto row = RowAt(i);
        add(server::VariantRowView(row));
        ++produced;
      }
    };
    auto consume = [&](const RowView& r) {
      if (consumed == c.consumerFailsAt) throw std::logic_error("writer failed");
      const auto want = RowAt(consumed);
      inOrder = inOrder && r.text(0) == *want[0].stringIf() && r.real(1) == want[1].toFloat() &&
                r.isNull(2) == want[2].isNull() && (want[2].isNull() || r.text(2) == *want[2].stringIf());
      ++consumed;
    };
    if (c.producerFailsAt >= 0) {
      EXPECT_THROW(pipe.run(produce, consume), std::runtime_error);
      EXPECT_LE(consumed, c.producerFailsAt);
    } else if (c.consumerFailsAt >= 0) {
      EXPECT_THROW(pipe.run(produce, consume), std::logic_error);
      EXPECT_EQ(consumed, c.consumerFailsAt);
      // The statement stops soon after: a few batches at most were read ahead.
      EXPECT_LE(produced, c.consumerFailsAt + static_cast<int>(8 * batch)) << produced;
    } else {
      pipe.run(produce, consume);
      EXPECT_EQ(consumed, c.rows);
    }
    EXPECT_TRUE(inOrder);
  }
}

}  // namespace
}  // namespace servertest
