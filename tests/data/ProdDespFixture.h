/*
 * Gives tests a product dataset and packets that fit it. DefineProdDesp declares the fields and
 * ProdDespPacket repeats the same names, types and sizes in the same order, so a change to one has
 * to be made in the other. Both take their month columns from kMeses. Define the fields before
 * loading a packet, or they come in as dynamic ones without these labels, formats and limits.
 */
#pragma once
// The product dataset of the budget screen (21 fields) and packets for it.

#include <string>
#include <vector>

#include "CLI/SRC/BRV/BRV10000/Meses.h"
#include "platform/data/ClientDataSet.h"

namespace testdata {

using Cli_Brv10395::kMeses;

inline void DefineProdDesp(platform::data::ClientDataSet& ds) {
  ds.AddStringField("CDARVPROD", 10)->SetDisplayLabel("Codigo");
  ds.AddStringField("CDDESPPREV", 3);
  ds.AddFloatField("CDVERSORCAOP")->SetVisible(false);
  ds.AddStringField("NRANOORCAOP", 4)->SetVisible(false);
  ds.AddStringField("CDFILIAL", 4)->SetVisible(false);
  ds.AddStringField("NRSEQITEMORCA", 10)->SetVisible(false);
  ds.AddFloatField("NRPRODITEMORCAOP")->SetVisible(false);
  ds.AddStringField("CDPRODUTO", 10)->SetDisplayLabel("Codigo");
  ds.AddStringField("NMPRODUTO", 50)->SetDisplayLabel("Nome");
  for (const char* m : kMeses) {
    auto* f = ds.AddFloatField(std::string("VRORCAMENTO") + m);
    f->SetVisible(false);
    f->SetDisplayFormat("#,##0.00");
    f->SetMaxValue(999999999);
  }
}

// A packet of `rows` products with codes 10, 11, ... and all months 0.
inline platform::data::Packet ProdDespPacket(int rows) {
  using namespace platform::data;
  Packet p;
  p.fields = {{"CDARVPROD", FieldType::String, 10},      {"CDDESPPREV", FieldType::String, 3},
              {"CDVERSORCAOP", FieldType::Float, 0},     {"NRANOORCAOP", FieldType::String, 4},
              {"CDFILIAL", FieldType::String, 4},        {"NRSEQITEMORCA", FieldType::String, 10},
              {"NRPRODITEMORCAOP", FieldType::Float, 0}, {"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 50}};
  for (const char* m : kMeses) p.fields.push_back({std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  for (int i = 0; i < rows; ++i) {
    // Cells go by position, so they must be appended in the order of p.fields.
    Row r;
    // Nine fixed columns and twelve months.
    r.reserve(21);
    r.emplace_back("1.01.001");
    r.emplace_back("007");
    r.emplace_back(3.0);
    r.emplace_back("2009");
    r.emplace_back("0001");
    r.emplace_back("12");
    // Item numbers start at 1 and product codes at 10: row 2 has item 3 and code "12".
    r.emplace_back(static_cast<double>(i + 1));
    r.emplace_back(std::to_string(10 + i));
    // With a one-digit row number the name has 40 characters, within the 50 that NMPRODUTO allows.
    r.emplace_back("Produto de teste numero " + std::to_string(i) + " com nome longo");
    for (std::size_t k = 0; k < kMeses.size(); ++k) r.emplace_back(0.0);
    p.rows.push_back(std::move(r));
  }
  return p;
}

// Lets a test compare pending changes as one string. CDPRODUTO is passed because its value differs
// in each row of ProdDespPacket.
inline std::string DeltaText(const platform::data::ClientDataSet& ds) {
  return platform::data::DescribeDelta(ds.Delta().asPacket(), "CDPRODUTO");
}

}  // namespace testdata
