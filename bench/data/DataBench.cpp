// Costs of the client dataset, each compared with a reference in the same run:
//   1. loading a 10,000-row product packet from its text vs parsing the text
//      with the JSON library alone (target <= 2x);
//   2. Delta() of one changed row in 10,000 rows vs in 100 rows (target <= 2x);
//   3. heap held by a 10,000-row product dataset (target <= 16 MiB).

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/PacketCodec.h"

using namespace platform::data;

namespace {

// Best time of `runs` calls, in microseconds.
double BestMicros(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return best;
}

// A product packet with realistic monthly values.
Packet Products(int rows) {
  Packet p = testdata::ProdDespPacket(rows);
  for (int i = 0; i < rows; ++i)
    for (int m = 0; m < 12; ++m)
      p.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(9 + m)] = Variant(1000.0 * m + i + 0.25);
  return p;
}

std::size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

volatile std::size_t sink;

}  // namespace

int main() {
  // 1. Loading.
  const std::string text = packetToText(Products(10000));
  double jsonOnly = BestMicros(10, [&] {
    auto j = nlohmann::json::parse(text);
    sink = j.size();
  });
  double load = BestMicros(10, [&] {
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(Variant(packetFromText(text)));
    sink = static_cast<std::size_t>(ds.RecordCount());
  });
  const Variant decoded(packetFromText(text));
  double setDataOnly = BestMicros(10, [&] {
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(decoded);
    sink = static_cast<std::size_t>(ds.RecordCount());
  });
  std::printf("load 10,000 rows (%zu bytes of text):\n", text.size());
  std::printf("  json parse alone         %9.0f us\n", jsonOnly);
  std::printf("  text -> dataset          %9.0f us   ratio %.2fx (target <= 2x)\n", load, load / jsonOnly);
  std::printf("  SetData of a decoded one %9.0f us   ratio %.2fx\n", setDataOnly, setDataOnly / jsonOnly);

  // 2. Delta of one change, large vs small; also after deleting from the middle.
  auto deltaCost = [](int rows, bool deleteMiddle) {
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(Variant(Products(rows)));
    if (deleteMiddle) {
      ds.MoveTo(rows / 2);
      ds.Delete();
      ds.MergeChangeLog();
    }
    ds.MoveTo(rows / 3);
    ds.Edit();
    ds.FieldByName("VRORCAMENTOJAN").SetAsFloat(100);
    ds.Post();
    return BestMicros(2000, [&] { sink = ds.Delta().asPacket().delta.size(); });
  };
  double small = deltaCost(100, false);
  double large = deltaCost(10000, false);
  double largeDeleted = deltaCost(10000, true);
  std::printf("Delta() of 1 changed row:\n");
  std::printf("  100 rows                 %9.2f us\n", small);
  std::printf("  10,000 rows              %9.2f us   ratio %.2fx (target <= 2x)\n", large, large / small);
  std::printf("  10,000 rows, one deleted %9.2f us   ratio %.2fx\n", largeDeleted, largeDeleted / small);

  // Edit + post + merge of one row, large vs small.
  auto editCost = [](int rows) {
    ClientDataSet ds("cdsProdDesp");
    testdata::DefineProdDesp(ds);
    ds.SetData(Variant(Products(rows)));
    ds.MoveTo(rows / 2);
    double v = 0;
    return BestMicros(2000, [&] {
      ds.Edit();
      ds.FieldByName("VRORCAMENTOJAN").SetAsFloat(++v);
      ds.Post();
      sink = static_cast<std::size_t>(ds.ChangeCount());
      ds.MergeChangeLog();
    });
  };
  double editSmall = editCost(100);
  double editLarge = editCost(10000);
  std::printf("edit + post + merge of 1 row:\n");
  std::printf("  100 rows                 %9.2f us\n", editSmall);
  std::printf("  10,000 rows              %9.2f us   ratio %.2fx\n", editLarge, editLarge / editSmall);

  // 3. Memory held by the dataset once the packet is gone.
  malloc_trim(0);
  std::size_t before = HeapInUse();
  {
    auto* ds = new ClientDataSet("cdsProdDesp");
    testdata::DefineProdDesp(*ds);
    ds->SetData(Variant(packetFromText(text)));
    std::size_t after = HeapInUse();
    if (after <= before) std::printf("memory: not measurable here (the allocator is not the C library's)\n");
    else
      std::printf("memory of a 10,000-row product dataset: %.2f MiB (target <= 16)\n",
                  static_cast<double>(after - before) / (1024.0 * 1024.0));
    delete ds;
  }
  return 0;
}
