// RpcSession: the login of a session, checked off the worker's thread, and
// its health call.

#include <chrono>
#include <future>
#include <string>

#include "platform/data/PacketCodec.h"
#include "server/ClientAddress.h"
#include "server/HealthMonitor.h"
#include "server/RpcSessionWork.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Both Refused and HeldBack send this one text, so the client can't tell a wrong password from the
// back-off; only the log line keeps them apart.
const char* const kLoginFailedMessage = "Operador ou senha inválidos.";

}  // namespace

// Returns true only when the check was handed to checkLogin and its callback will carry the line
// on through advance(). From then on the callback may be changing the Work on another thread, so
// the caller must leave it alone. False means the item is finished, its reply queued and `next`
// moved on, so the caller can go straight to the following item.
bool RpcSession::startLogin(const std::shared_ptr<Work>& w) {
  Work& work = *w;
  const Request& request = work.request.items[work.next].request;
  const auto started = work.itemStarted;
  auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  const json& params = request.params;
  // Read before validation so that a rejected call is still logged under the name it gave; "-"
  // stands in when there is no usable one.
  const std::string logOperator = params.is_object() && params.contains("operator") && params["operator"].is_string()
                                      ? params["operator"].get<std::string>()
                                      : "-";
  // Ends the item without a password check: log, reply unless it is a notification, step on. Each
  // use comes before setOperator(""), so a malformed login leaves the previous operator in place.
  auto answer = [&](int code, const std::string& message) {
    ctx_.log.call("login", logOperator, elapsed(), "error" + std::to_string(code));
    if (!request.notification) work.replies.push_back(errorLine(request.id, code, message));
    ++work.next;
    return false;
  };
  if (!params.is_object())
    return answer(rpc_code::kInvalidParams, "login espera os campos server, operator e password.");
  std::string fields[3];
  const char* names[3] = {"server", "operator", "password"};
  for (int i = 0; i < 3; ++i) {
    auto it = params.find(names[i]);
    if (it == params.end() || !it->is_string())
      return answer(rpc_code::kInvalidParams, std::string("login: falta o campo ") + names[i] + ".");
    fields[i] = it->get<std::string>();
  }
  if (fields[0] != rdmCalcOrcaOper::kServerName)
    return answer(rpc_code::kMethodNotFound, "Servidor desconhecido: " + fields[0] + ".");
  // The address whose failures the back-off counts: the peer's, or the one
  // a trusted gateway says its user has.
  work.loginAddress = peer_;
  // A batch can hold several logins in one Work, so the note of an earlier one must not reach this
  // one's log entry.
  work.loginNote.clear();
  if (auto it = params.find(kClientAddressMember); it != params.end()) {
    // The text comes from the client and goes into the log, hence the sanitising and the limit of
    // 64.
    const std::string claimed = it->is_string() ? CallLog::sanitise(it->get<std::string>(), 64) : "(not a text)";
    if (isTrustedGateway(ctx_.trustedGateways, peer_)) {
      const std::string address = it->is_string() ? canonicalAddress(it->get<std::string>()) : "";
      if (address.empty()) return answer(rpc_code::kInvalidParams, "login: client_address não é um endereço IP.");
      work.loginAddress = address;
      work.loginNote = "via=" + CallLog::sanitise(peer_, 64) + " (trusted gateway)";
    } else {
      work.loginNote = "claimed=" + claimed + " (ignored: peer is not a trusted gateway)";
    }
  }
  // A new login attempt ends the previous login.
  setOperator("");
  // The calling thread blocks in future.get() until the callback has run, which is why the
  // callback may capture the local promise by reference.
  if (work.sync) {
    std::promise<std::pair<Authenticator::Outcome, std::exception_ptr>> result;
    auto future = result.get_future();
    ctx_.auth.checkLogin(work.loginAddress, fields[1], std::move(fields[2]),
                         [&result](Authenticator::Outcome o, std::exception_ptr e) {
                           result.set_value({o, e});
                         });
    auto [outcome, error] = future.get();
    loginChecked(work, outcome, error);
    return false;
  }
  // The lambda holds `w` by shared_ptr, so the Work lives until the check ends, even if the caller
  // has dropped its own pointer.
  ctx_.auth.checkLogin(work.loginAddress, fields[1], std::move(fields[2]),
                       [this, w](Authenticator::Outcome o, std::exception_ptr e) {
                         try {
                           loginChecked(*w, o, e);
                         } catch (...) {
                           // With replies and items both emptied nothing is left to run or answer,
                           // yet advance() below still gets the line, now marked to close.
                           w->replies.clear();
                           w->request.items.clear();
                           w->closeAfter = true;
                         }
                         advance(w, Lane::Here);
                       });
  return true;
}

// Shared end of the sync and async paths. Reading "operator" needs no check here because
// startLogin has already proved that it is a string.
void RpcSession::loginChecked(Work& w, Authenticator::Outcome outcome, std::exception_ptr error) {
  const Request& request = w.request.items[w.next].request;
  // Stepping on first covers every outcome; `request` stays valid because the items themselves
  // don't change.
  ++w.next;
  const std::string op = request.params["operator"].get<std::string>();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - w.itemStarted).count();
  auto reply = [&](int code, const char* message) {
    ctx_.log.call("login", op, ms, "error" + std::to_string(code));
    if (!request.notification) w.replies.push_back(errorLine(request.id, code, message));
  };
  switch (outcome) {
    case Authenticator::Outcome::Accepted:
      // Only an accepted login resets the count, so it measures failures in a row on this session.
      failedLogins_ = 0;
      setOperator(op);
      ctx_.log.call("login", op, ms, "ok");
      if (!request.notification) w.replies.push_back(replyLine(request.id, json{{"operator", op}}));
      return;
    case Authenticator::Outcome::Refused:
    case Authenticator::Outcome::HeldBack:
      ctx_.log.loginRefused(w.loginAddress, op, outcome == Authenticator::Outcome::Refused ? "password" : "held-back",
                            w.loginNote);
      // Held-back attempts count as well, while Outcome::Failed doesn't. The refusal is still
      // queued below when the limit is reached.
      if (++failedLogins_ >= kMaxFailedLogins) w.closeAfter = true;
      return reply(rpc_code::kLoginFailed, kLoginFailedMessage);
    case Authenticator::Outcome::Failed:
      try {
        // Rethrowing is the way to get at the text of an exception_ptr; the client sees only the
        // generic retry message.
        if (error) std::rethrow_exception(error);
      } catch (const std::exception& e) {
        ctx_.log.error(peer_, op, std::string("method=login: ") + e.what());
      } catch (...) {
      }
      return reply(rpc_code::kInternalError, session_text::kRetryMessage);
  }
}

// An empty string means no reply is due. A notification without parameters still runs the check,
// but its result is dropped.
std::string RpcSession::health(const Request& request) {
  if (!request.noParams()) {
    if (request.notification) return "";
    return errorLine(request.id, rpc_code::kInvalidParams, "health não tem parâmetros.");
  }
  std::optional<std::string> problem;
  if (ctx_.health) {
    problem = ctx_.health->problem();
  } else {
    try {
      // The lease sits inside the try so that failing to get a connection counts as a database
      // problem, just like a failing query.
      auto db = ctx_.pool.lease();
      db->query("SELECT COUNT(*) FROM VERSAOORCA", {});
    } catch (const std::exception&) {
      problem = "a base de dados falhou na verificação";
    }
  }
  if (request.notification) return "";
  if (problem) return errorLine(request.id, rpc_code::kInternalError, "Servidor indisponível: " + *problem + ".");
  return replyLine(request.id, json{{"ok", true}});
}

}  // namespace server
