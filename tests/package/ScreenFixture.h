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
#include "tests/support/ScriptedServer.h"

extern "C" {
// The package frame (PKG_BRV10395).
void Initialize();
void Finalize();
}

namespace screentest {

using platform::data::Packet;
using platform::data::Variant;
using Cli_Brv10395::TfrmProdDesp;
using tests::support::Reply;

// One product row as the server sends it; months as variants (Null allowed).
struct Produto {
  std::string cdProduto;
  std::string cdArvProd;
  std::string nome;
  std::array<Variant, 12> meses{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

Packet PacoteProdutos(const std::vector<Produto>& produtos);
// Totals in calendar order; nullopt: a packet without a row.
Packet PacoteTotais(const std::optional<std::array<double, 12>>& totais);
// Branch budget data; nullopt status: a packet without a row.
Packet PacoteDadosFilial(const std::optional<std::string>& status, const std::string& nome = "Matriz");
// Latest version; nullopt: no row.
Packet PacoteMaiorVersao(std::optional<double> versao);
Packet PacoteFiliais(const std::vector<std::pair<std::string, std::string>>& filiais);
Packet PacoteVersoes(const std::string& ano, const std::vector<std::string>& versoes);

// What the scripted server answers, read under a lock by its thread.
struct DadosServidor {
  std::vector<Produto> produtos{{"000001", "1.01.001", "Resma de papel A4"},
                                {"000002", "1.01.002", "Caneta azul"},
                                {"000003", "1.01.003", "Grampeador"}};
  std::optional<std::array<double, 12>> totais = std::array<double, 12>{
      1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000};
  std::optional<std::string> status = std::string("D");
  std::optional<double> maiorVersao = 3;
  // Branches getPesqFilial knows; a code that is not here gives no row.
  std::vector<std::pair<std::string, std::string>> filiais{{"0001", "Matriz"}, {"0012", "Centro"}};
  // Versions of every year for GetVersao.
  std::vector<std::string> versoes{"1", "2", "3"};
};

struct Abertura {
  std::string ano = "2009";
  std::string versao = "3";
  std::string filial = "0001";
  std::string nome = "Material de limpeza";
  std::string seq = "12";
  std::string desp = "001";
  std::string status = "";
  std::string tela = "BRV10000";
};

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the screen with criaProdDesp; body runs while it is shown.
  void Abrir(const Abertura& a, const std::function<void(TfrmProdDesp&)>& body);

  // The default answers of every method from `dados` (SetUp installs them).
  void RespostasPadrao();
  // Replaces the answer of one method (runs on the server thread).
  void Responder(const std::string& method, tests::support::ScriptedServer::Handler handler);
  // Every recorded call, rendered: Method(arg,...) separated by blanks; a
  // by-reference argument has "&" in front; packets show as packet(n rows),
  // change sets as delta[update(CDPRODUTO=...,...)].
  std::string Chamadas() const;
  std::string Chamadas(const std::string& method) const;
  // The recorded calls' method names, blank-separated.
  std::string Metodos() const;
  // Log lines of the front end that start with prefix, joined with " | ".
  std::string Log(const std::string& prefix) const;
  // "mnuAlterar mnuExcluir ... sbtGravar": the enabled menu items and screen
  // buttons among those the command rule sets; also checks that each base
  // button follows its menu item.
  static std::string Habilitados(const TfrmProdDesp& f);

  // The server's handlers read these; they outlive the server's thread.
  mutable std::mutex mutex;  // guards dados
  DadosServidor dados;
  tests::support::ScriptedServer server;
  tests::support::ScopedServerSettings settings{server};
  platform::ui::ScriptedFrontEnd fe;
};

std::string RenderCall(const tests::support::RecordedCall& call);

}  // namespace screentest
