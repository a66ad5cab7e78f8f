/*
 * Connects the fixture to the shared screen script and renders what the server recorded.
 */
#include "tests/support/ScreenServerFixture.h"

namespace tests::support {

std::vector<std::string> Argumentos(const Abertura& a) {
  return {a.ano, a.versao, a.filial, a.nome, a.seq, a.desp, a.status, a.tela};
}

void ScreenServerFixture::SetUp() { RespostasPadrao(); }

// The handlers keep references to mutex and dados, so a test that changes dados under the lock
// alters the next answer without installing anything again.
void ScreenServerFixture::RespostasPadrao() { ResponderMetodosDaTela(server, mutex, dados); }

void ScreenServerFixture::Responder(const std::string& method, ScriptedServer::Handler handler) {
  server.On(method, std::move(handler));
}

std::string ScreenServerFixture::Chamadas() const { return RenderCalls(server.Calls()); }

std::string ScreenServerFixture::Chamadas(const std::string& method) const {
  return RenderCalls(server.Calls(method));
}

std::string ScreenServerFixture::Metodos() const { return JoinMethods(server.Methods()); }

}  // namespace tests::support
