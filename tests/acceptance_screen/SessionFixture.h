#pragma once
// A session of the product expense budget screen seen from outside: the
// real brv-host with the automation driver and the built package, and a
// scripted application server that answers from `dados` and records every
// call. A test writes the driver commands, runs the session and reads the
// replies, the events and the recorded calls:
//
//   auto run = Sessao({Abrir(tela), Cmd("state"), Cmd("close", {{"form", "frmProdDesp"}})});
//   EXPECT_EQ(Eventos(run, 2), "cursor(hourglass) progress(1,\"\") call(GetProdDesp) ...");
//   EXPECT_EQ(Chamadas("GetMaiorVersao"), "GetMaiorVersao(\"2009\")");
//
// Commands are numbered 1, 2, ... in the order given (the "id" of each).

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CLI/SRC/BRV/BRV10000/Meses.h"
#include "platform/data/Packet.h"
#include "tests/driver/HostProcess.h"
#include "tests/support/ScreenServerFixture.h"
#include "tests/support/ScreenServerScript.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace acceptance {

using nlohmann::json;
using platform::data::Packet;
using platform::data::Variant;
using tests::support::Reply;

using Cli_Brv10395::kMeses;

using tests::support::PacoteDadosFilial;
using tests::support::PacoteFiliais;
using tests::support::PacoteMaiorVersao;
using tests::support::PacoteProdutos;
using tests::support::PacoteTotais;
using tests::support::PacoteVersoes;
using tests::support::Produto;

// What the scripted server answers: the shared defaults, with totals that
// show thousands separators and a value past a million.
struct Dados : tests::support::DadosServidor {
  Dados() {
    totais = std::array<double, 12>{1234.56, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 1234567.5};
  }
};

using tests::support::Abertura;

json Cmd(const std::string& name, json fields = json::object());
// {"cmd":"call","entry":"criaProdDesp","args":[the eight strings]}
json Abrir(const Abertura& a = {});
json Fechar();
json Estado();
json Clicar(const std::string& control);
json Botao(const std::string& button);  // answer the open dialog
json Celula(int row, const std::string& field, const std::string& text);
json Linha(int row);
json Foco(const std::string& control);
json Tecla(const std::string& control, const std::string& key);
json Digitar(const std::string& control, const std::string& text);
json Colar(const std::string& control, const std::string& text);

class SessionFixture : public tests::support::ScreenServerFixture {
 protected:
  SessionFixture() { dados = Dados{}; }

  // Runs one brv-host session with these commands (ids 1..n).
  drivertest::HostRun Sessao(std::vector<json> commands, bool traceCalls = true);
  // The host's environment in a session: this server, operator 0042, the
  // operator's settings under dir.
  std::vector<std::string> Ambiente();

  tests::support::TempDir dir;
};

// The events written between the reply before the reply of command `id`
// and that reply, rendered and joined by blanks:
//   cursor(hourglass) progress(1,"") call(GetProdDesp) progress(hide)
//   modal(frmProdDesp,shown) dialog(confirmation,"text",Yes No)
//   message(error,"text") picklist("title") messagebox("text",16)
std::string Eventos(const drivertest::HostRun& run, int id);
// Every event of the session, rendered the same way.
std::string TodosEventos(const drivertest::HostRun& run);
// The form of that name in the reply of a state command.
const json& Form(const drivertest::HostRun& run, int stateId, const std::string& name = "frmProdDesp");

}  // namespace acceptance
