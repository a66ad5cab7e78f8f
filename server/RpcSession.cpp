#include "server/RpcSession.h"

#include <chrono>

#include "platform/data/PacketCodec.h"
#include "server/DatabaseError.h"
#include "server/Request.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

using nlohmann::json;

namespace {

// The status column of the log line: the envelope's status, or the error.
std::string statusOf(const platform::data::Variant& v) {
  if (v.isArray() && v.size() == 3 && v[0].type() == platform::data::Variant::Type::Integer)
    return std::to_string(v[0].toInt());
  return "ok";
}

}  // namespace

json RpcSession::login(const json& params, bool& closeAfter) {
  if (!params.is_object())
    throw RpcError(rpc_code::kInvalidParams, "login espera os campos server, operator e password.");
  auto field = [&](const char* name) {
    auto it = params.find(name);
    if (it == params.end() || !it->is_string())
      throw RpcError(rpc_code::kInvalidParams, std::string("login: falta o campo ") + name + ".");
    return it->get<std::string>();
  };
  const std::string serverName = field("server");
  const std::string op = field("operator");
  const std::string password = field("password");
  if (serverName != rdmCalcOrcaOper::kServerName)
    throw RpcError(rpc_code::kMethodNotFound, "Servidor desconhecido: " + serverName + ".");
  operator_.clear();
  loggedIn_ = false;
  if (!ctx_.auth.check(op, password)) {
    if (++failedLogins_ >= kMaxFailedLogins) closeAfter = true;
    throw RpcError(rpc_code::kLoginFailed, "Operador ou senha inválidos.");
  }
  failedLogins_ = 0;
  operator_ = op;
  loggedIn_ = true;
  return json{{"operator", op}};
}

std::string RpcSession::handle(std::string_view line, bool& closeAfter) {
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  json id;
  std::string method = "-";
  std::string logOperator = operator_;
  Request request;
  try {
    if (!isValidUtf8(line)) closeAfter = true;
    request = Request::parse(line, &id);
    method = request.method;
    json result;
    if (request.method == "login") {
      logOperator = request.params.is_object() && request.params.contains("operator") &&
                            request.params["operator"].is_string()
                        ? request.params["operator"].get<std::string>()
                        : "-";
      result = login(request.params, closeAfter);
      ctx_.log.call(method, logOperator, elapsed(), "ok");
    } else {
      if (operator_.empty()) {
        if (!rdmCalcOrcaOper::hasMethod(request.method))
          throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + request.method + ".");
        throw RpcError(rpc_code::kNotLoggedIn, "Operador não conectado: faça o login primeiro.");
      }
      if (!rdmCalcOrcaOper::hasMethod(request.method))
        throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + request.method + ".");
      auto args = request.arguments();
      platform::data::Variant value;
      // A call that met a busy database or a dropped connection runs again:
      // whatever it had begun was rolled back with its transaction.
      for (int attempt = 1;; ++attempt) {
        try {
          auto db = ctx_.pool.lease();
          rdmCalcOrcaOper module(*db, operator_, state_);
          value = module.call(request.method, args);
          break;
        } catch (const DatabaseError& e) {
          if (!e.retryable() || attempt >= 3) throw;
        }
      }
      result = json{{"value", platform::data::variantToJson(value)}};
      ctx_.log.call(method, logOperator, elapsed(), statusOf(value));
    }
    if (request.notification) return "";
    return replyLine(request.id, result);
  } catch (const RpcError& e) {
    ctx_.log.call(method, logOperator, elapsed(), "error" + std::to_string(e.code()));
    if (request.notification) return "";
    return errorLine(id, e.code(), e.what());
  } catch (const DatabaseError& e) {
    ctx_.log.event("error method=" + CallLog::sanitise(method) + " database: " + CallLog::sanitise(e.what(), 400, true));
    ctx_.log.call(method, logOperator, elapsed(), "error" + std::to_string(rpc_code::kInternalError));
    if (request.notification) return "";
    return errorLine(id, rpc_code::kInternalError, "Erro interno do servidor. Tente novamente.");
  } catch (const std::exception& e) {
    ctx_.log.event("error method=" + CallLog::sanitise(method) + ": " + CallLog::sanitise(e.what(), 400, true));
    ctx_.log.call(method, logOperator, elapsed(), "error" + std::to_string(rpc_code::kInternalError));
    if (request.notification) return "";
    return errorLine(id, rpc_code::kInternalError, "Erro interno do servidor.");
  }
}

void RpcSession::handleAsync(std::string line, Done done) {
  if (cancelled_) return done("", true);
  bool closeAfter = false;
  std::string reply = handle(line, closeAfter);
  done(std::move(reply), closeAfter);
}

}  // namespace server
