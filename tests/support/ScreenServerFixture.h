#pragma once
// What every test of the product expense budget screen shares, whether it
// drives the form in-process or brv-host from outside: the eight entry
// arguments it opens the screen with, and a scripted application server
// that answers the screen's methods from `dados` and records every call.
// The in-process fixture (tests/package) and the black-box one
// (tests/acceptance_screen) derive from it and add the way they open the
// screen.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ScreenServerScript.h"
#include "tests/support/ScriptedServer.h"

namespace tests::support {

// The eight entry arguments of criaProdDesp, in order.
struct Abertura {
  std::string ano = "2009";
  std::string versao = "3";
  std::string filial = "0001";
  std::string nome = "Material de limpeza";
  std::string seq = "12";
  std::string desp = "001";
  std::string status = "D";
  std::string tela = "BRV10000";
};

// The arguments in entry order.
std::vector<std::string> Argumentos(const Abertura& a);

class ScreenServerFixture : public ::testing::Test {
 protected:
  // Installs the default answers (RespostasPadrao).
  void SetUp() override;

  // The default answers of every method from `dados`.
  void RespostasPadrao();
  // Replaces the answer of one method (runs on the server thread).
  void Responder(const std::string& method, ScriptedServer::Handler handler);
  // Every recorded call, rendered: Method(arg,...) joined by blanks; "&" in
  // front of a by-reference argument; packets as packet(n rows), change
  // sets as delta[update(CDPRODUTO=...,...)].
  std::string Chamadas() const;
  std::string Chamadas(const std::string& method) const;
  // The recorded calls' method names, blank-separated.
  std::string Metodos() const;

  // The server's handlers read these; they outlive the server's thread.
  mutable std::mutex mutex;  // guards dados
  DadosServidor dados;
  ScriptedServer server;
};

}  // namespace tests::support
