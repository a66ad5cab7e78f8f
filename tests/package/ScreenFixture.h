#pragma once
// Shared set-up of the screen tests: the package's units initialised, a
// scripted front end, and a scripted application server on loopback that
// answers the screen's methods from the data a test puts in `dados` and
// records every call.
//
// A test opens the screen through the entry; the body runs while the
// screen is shown modally (the front end's "user"), and the screen is
// closed afterwards:
//
//   Abrir({.tela = "BRV10000"}, [&](TfrmProdDesp& f) { ... UserInput ... });
//   EXPECT_EQ(Chamadas(), "GetProdDesp(&\"2009\",...) GetMaiorVersao(\"2009\")");

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "platform/data/Packet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedFrontEnd.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScreenServerFixture.h"
#include "tests/support/ScreenServerScript.h"
#include "tests/support/ScriptedServer.h"

extern "C" {
// The package frame (PKG_BRV10395).
void Initialize();
void Finalize();
}

namespace screentest {

using Cli_Brv10395::TfrmProdDesp;
using platform::data::Packet;
using platform::data::Variant;
using tests::support::Reply;

using tests::support::DadosServidor;
using tests::support::PacoteDadosFilial;
using tests::support::PacoteFiliais;
using tests::support::PacoteMaiorVersao;
using tests::support::PacoteProdutos;
using tests::support::PacoteTotais;
using tests::support::PacoteVersoes;
using tests::support::Produto;
using tests::support::RenderCall;

using tests::support::Abertura;

class ScreenFixture : public tests::support::ScreenServerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the screen with criaProdDesp; body runs while it is shown.
  void Abrir(const Abertura& a, const std::function<void(TfrmProdDesp&)>& body);

  // Log lines of the front end that start with prefix, joined with " | ".
  std::string Log(const std::string& prefix) const;
  // "mnuAlterar mnuExcluir ... sbtGravar": the enabled menu items and screen
  // buttons among those the command rule sets; also checks that each base
  // button follows its menu item.
  static std::string Habilitados(const TfrmProdDesp& f);

  tests::support::ScopedServerSettings settings{server};
  platform::ui::ScriptedFrontEnd fe;
};


}  // namespace screentest
