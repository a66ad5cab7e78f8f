#pragma once
// Shared set-up of the house library tests: a fresh application with a
// scripted front end, and a small branch dataset.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedFrontEnd.h"
#include "services/HouseUtils.h"

namespace housetest {

class HouseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::app().Reset();
    platform::ui::app().SetFrontEnd(&fe);
  }
  void TearDown() override {
    while (services::ShowAviDepth() > 0) services::DeactiveShowAvi();
    platform::ui::app().Reset();
    platform::ui::app().SetFrontEnd(nullptr);
  }

  platform::ui::ScriptedFrontEnd fe;
};

// Branches: CDFILIAL (4, "Código"), NMFILIAL (30, "Nome"), and a hidden
// IDMARCADO. Rows given as (code, name); the dataset is open, first row
// current, no change logged.
inline void FillBranches(platform::data::ClientDataSet& ds,
                         const std::vector<std::pair<std::string, std::string>>& rows) {
  if (!ds.FindField("CDFILIAL")) {
    ds.AddStringField("IDMARCADO", 1)->SetVisible(false);
    ds.AddStringField("CDFILIAL", 4)->SetDisplayLabel("Código");
    ds.AddStringField("NMFILIAL", 30)->SetDisplayLabel("Nome");
  }
  ds.Open();
  for (const auto& [code, name] : rows) {
    ds.Append();
    ds.FieldByName("IDMARCADO").SetAsString("N");
    ds.FieldByName("CDFILIAL").SetAsString(code);
    ds.FieldByName("NMFILIAL").SetAsString(name);
    ds.Post();
  }
  ds.MergeChangeLog();
  if (!ds.IsEmpty()) ds.First();
}

}  // namespace housetest
