#pragma once
// The product expense budget screen's server, as its tests script it: the
// data the scripted server answers from, the packets built from it, the
// default answers of the screen's methods, and a readable rendering of the
// recorded calls. Shared by the tests that drive the form directly and the
// ones that drive brv-host from outside.

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"
#include "tests/support/ScriptedServer.h"

namespace tests::support {

// One product row as the server sends it; months as variants (Null allowed).
struct Produto {
  std::string cdProduto;
  std::string cdArvProd;
  std::string nome;
  std::array<platform::data::Variant, 12> meses{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

platform::data::Packet PacoteProdutos(const std::vector<Produto>& produtos);
// Totals in calendar order; nullopt: a packet without a row.
platform::data::Packet PacoteTotais(const std::optional<std::array<double, 12>>& totais);
// Branch budget data; nullopt status: a packet without a row.
platform::data::Packet PacoteDadosFilial(const std::optional<std::string>& status,
                                         const std::string& nome = "Matriz");
// Latest version; nullopt: no row.
platform::data::Packet PacoteMaiorVersao(std::optional<double> versao);
platform::data::Packet PacoteFiliais(const std::vector<std::pair<std::string, std::string>>& filiais);
platform::data::Packet PacoteVersoes(const std::string& ano, const std::vector<std::string>& versoes);

// What the scripted server answers.
struct DadosServidor {
  std::vector<Produto> produtos{{"000001", "1.01.001", "Resma de papel A4"},
                                {"000002", "1.01.002", "Caneta azul"},
                                {"000003", "1.01.003", "Grampeador"}};
  std::optional<std::array<double, 12>> totais =
      std::array<double, 12>{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000};
  std::optional<std::string> status = std::string("D");
  std::optional<double> maiorVersao = 3;
  // Branches getPesqFilial knows; a code that is not here gives no row.
  std::vector<std::pair<std::string, std::string>> filiais{{"0001", "Matriz"}, {"0012", "Centro"}};
  // Versions of every year for GetVersao.
  std::vector<std::string> versoes{"1", "2", "3"};
};

// Answers GetProdDesp, GetMaiorVersao, SetProdDesp, getPesqFilial and
// GetVersao from `dados`, read under `mutex` on the server's thread.
// REQUIRES: dados and mutex outlive the server.
void ResponderMetodosDaTela(ScriptedServer& server, std::mutex& mutex, const DadosServidor& dados);

// Method(arg,...): "&" in front of a by-reference argument; packets as
// packet(n rows), change sets as delta[update(CDPRODUTO=...,...)].
std::string RenderCall(const RecordedCall& call);
// The calls rendered and joined by blanks.
std::string RenderCalls(const std::vector<RecordedCall>& calls);
// The recorded method names joined by blanks.
std::string JoinMethods(const std::vector<std::string>& methods);

}  // namespace tests::support
