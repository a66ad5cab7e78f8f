#include "server/RpcSession.h"

#include <future>
#include <new>
#include <optional>

#include "platform/data/JsonText.h"
#include "platform/data/PacketCodec.h"
#include "server/ClientAddress.h"
#include "server/DatabaseError.h"
#include "server/HealthMonitor.h"
#include "server/Request.h"
#include "server/RpcSessionWork.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kInternalMessage = "Erro interno do servidor.";

// Thrown through the method's writer when the connection takes no more of
// its reply.
struct ReplyDropped {};

// The text argument at `index`, by reference or not; "" when there is none.
std::string textArgument(const json& params, std::size_t index) {
  if (!params.is_array() || params.size() <= index) return "";
  const json& p = params[index];
  const json& v = (p.is_object() && p.size() == 1 && p.contains("ref")) ? p["ref"] : p;
  return v.is_string() ? v.get<std::string>() : "";
}

// The same for params left in the line's text: the element's own document.
std::string textArgument(const Request& r, std::size_t index) {
  if (r.paramsText.empty()) return textArgument(r.params, index);
  platform::data::JsonReader reader(r.paramsText);
  if (!reader.arrayOpen()) return "";
  for (std::size_t i = 0;; ++i) {
    const std::size_t begin = reader.offset();
    reader.skipValue();
    if (i == index) {
      const json element =
          json::array({json::parse(std::string_view(r.paramsText).substr(begin, reader.offset() - begin))});
      return textArgument(element, 0);
    }
    if (!reader.arrayNext()) return "";
  }
}

// The calls that write, and so take the write lock: as the method table says.
bool isWriter(const Request& r) {
  const rdmCalcOrcaOper::Method* m = rdmCalcOrcaOper::findMethod(r.method);
  if (!m) return false;
  switch (m->writes) {
    case rdmCalcOrcaOper::Writes::Never: return false;
    case rdmCalcOrcaOper::Writes::Always: return true;
    case rdmCalcOrcaOper::Writes::ByOperation: return m->operationWrites(textArgument(r, m->operationArg));
  }
  return false;
}

// Clears a connection's lock deadline when the call leaves it.
struct DeadlineScope {
  Database& db;
  DeadlineScope(Database& d, Database::Deadline deadline) : db(d) { db.setLockDeadline(deadline); }
  ~DeadlineScope() { db.setLockDeadline(std::nullopt); }
};

// The start of a call's reply, up to its value, in the member order the
// document form has; the value is appended straight after (no JSON document).
std::string valueReplyHead(const json& id) {
  std::string out = "{\"id\":";
  out += id.dump(-1, ' ', false, json::error_handler_t::replace);
  out += ",\"jsonrpc\":\"";
  out += platform::protocol::kJsonRpcVersion;
  out += "\",\"result\":{\"value\":";
  return out;
}

// Replies beyond a read buffer's size leave a part of the budget to the
// small calls of every other client, as long lines do.
constexpr std::size_t kLargeReply = 64 * 1024;

}  // namespace

RpcSession::~RpcSession() = default;

void RpcSession::setOperator(std::string op) {
  {
    std::lock_guard lock(operatorMutex_);
    shownOperator_ = op;
  }
  const bool in = !op.empty();
  operator_ = std::move(op);
  loggedIn_ = in;
}

MemoryBudget::Reservation RpcSession::reservationFor(std::size_t lineBytes) const {
  // Lines beyond a read buffer's size leave a part of the budget to the
  // small calls of every other client.
  constexpr std::size_t kLargeLine = 64 * 1024;
  if (!ctx_.memory) return MemoryBudget::Reservation();
  return MemoryBudget::Reservation(ctx_.memory, lineBytes > kLargeLine ? ctx_.memory->reserveForSmall() : 0);
}

std::string RpcSession::handle(std::string_view line, bool& closeAfter) {
  auto w = std::make_shared<Work>();
  w->line.assign(line);
  w->sync = true;
  w->memory = reservationFor(w->line.size());
  std::string reply;
  bool close = false;
  w->done = [&](std::string r, bool c) {
    reply = std::move(r);
    close = c;
  };
  advance(std::move(w), Lane::Here);
  if (close) closeAfter = true;
  return reply;
}

void RpcSession::handleAsync(std::string line, Done done) {
  if (cancelled_) return done("", true);
  std::shared_ptr<Work> w;
  try {
    w = std::make_shared<Work>();
  } catch (...) {
    return done("", true);
  }
  w->line = std::move(line);
  w->done = std::move(done);
  w->memory = reservationFor(w->line.size());
  advance(std::move(w), Lane::Here);
}

RpcSession::Lane RpcSession::laneOf(const Work& w) const {
  if (!w.parsed) return w.line.size() > kMaxLoginLine ? Lane::Read : Lane::Here;
  const auto& item = w.request.items[w.next];
  if (item.errorCode != 0 || item.request.method == "login") return Lane::Here;
  if (!loggedIn_ || !rdmCalcOrcaOper::hasMethod(item.request.method)) return Lane::Here;
  return isWriter(item.request) ? Lane::Write : Lane::Read;
}

bool RpcSession::moveTo(const std::shared_ptr<Work>& w, Lane lane, Lane here) {
  if (w->sync || lane == Lane::Here) return false;
  WorkerPool* pool = ctx_.readers;
  Lane target = Lane::Read;
  if (lane == Lane::Write && ctx_.writers) {
    pool = ctx_.writers;
    target = Lane::Write;
  }
  if (!pool || target == here) return false;
  // An automatic save whose line is short (a change set of a few rows,
  // written in a fraction of a millisecond) may run here.
  auto shortSave = [&] {
    constexpr std::size_t kShortSaveLine = 16 * 1024;
    if (w->request.batch || w->line.size() > kShortSaveLine) return false;
    const Request& r = w->request.items[w->next].request;
    return !r.notification && r.method == "SetProdDesp" && textArgument(r, 2) == "N";
  };
  if (here == Lane::Here && target == Lane::Write && ctx_.idleSavesOnReader && shortSave()) {
    w->onReader = true;
    if (pool->runIfIdle([this, w] { advance(w, Lane::Write); })) return true;
    w->onReader = false;
  }
  if (!post(*pool, w, target)) {
    // The server is stopping: nothing more runs.
    w->skipped = true;
    finish(w);
  }
  return true;
}

bool RpcSession::post(WorkerPool& pool, const std::shared_ptr<Work>& w, Lane lane) {
  // A batch's requests are bulk work: they wait behind the single calls of
  // every connection and leave them a thread (WorkerPool.h).
  auto job = [this, w, lane] { advance(w, lane); };
  return w->parsed && w->request.batch ? pool.postBulk(std::move(job)) : pool.post(std::move(job));
}

// The line read into its requests, on the lane it needs; true when the
// work went on elsewhere or is finished (the line is refused).
bool RpcSession::parseLine(std::shared_ptr<Work>& w, Lane here) {
  if (cancelled_) {
    w->skipped = true;
    finish(std::move(w));
    return true;
  }
  if (moveTo(w, laneOf(*w), here)) return true;
  try {
    if (!isValidUtf8(w->line)) w->closeAfter = true;
    w->request = RequestLine::parse(w->line, ctx_.memory ? &w->memory : nullptr, ctx_.maxBatch);
  } catch (const RpcError& e) {
    ctx_.log.call("-", operator_, 0.0, "error" + std::to_string(e.code()));
    w->replies.push_back(errorLine(nullptr, e.code(), e.what()));
    finish(std::move(w));
    return true;
  }
  w->parsed = true;
  w->itemStarted = w->arrived;
  std::string().swap(w->line);
  return false;
}

// Runs the next request of the line; true when it goes on from a login
// check.
bool RpcSession::runNext(const std::shared_ptr<Work>& w) {
  const auto& item = w->request.items[w->next];
  if (item.errorCode == 0 && item.request.method == "login") return startLogin(w);
  std::string reply;
  if (item.errorCode == 0 && item.request.method == kHealthMethod) {
    reply = health(item.request);
    ++w->next;
  } else {
    w->itemStreamed = false;
    reply = runItem(*w);
    ++w->next;
    w->ranHere = w->request.batch;
  }
  if (!reply.empty()) w->replies.push_back(std::move(reply));
  return false;
}

void RpcSession::advance(std::shared_ptr<Work> w, Lane here) {
  try {
    if (!w->parsed && parseLine(w, here)) return;
    const bool streamBatch = w->request.batch && stream_ && ctx_.readers && !w->sync;
    while (w->next < w->request.items.size() && !w->closeAfter) {
      if (cancelled_) {
        w->skipped = true;
        break;
      }
      if (streamBatch && !flushBatch(*w)) {
        w->skipped = true;
        break;
      }
      // A client that does not read its batch's replies holds a piece of
      // them at most: the next request waits for room, on no thread.
      if (streamBatch && w->batchOpen && !stream_->whenRoom(ctx_.replyPiece, [this, w] { resume(w); })) return;
      if (moveTo(w, laneOf(*w), here)) return;
      // After each request it ran, a batch gives its thread up and queues
      // again behind the other connections' work.
      if (w->ranHere && here != Lane::Here) {
        w->ranHere = false;
        WorkerPool* pool = here == Lane::Write && ctx_.writers ? ctx_.writers : ctx_.readers;
        if (pool && !w->sync) {
          if (!post(*pool, w, here)) {
            w->skipped = true;
            break;
          }
          return;
        }
      }
      if (w->next > 0) w->itemStarted = Clock::now();
      if (runNext(w)) return;  // goes on from the login check
    }
    if (streamBatch && !w->skipped && !w->cut && !flushBatch(*w)) w->skipped = true;
  } catch (...) {
    // Out of memory or worse: one error for the line, and the connection goes.
    ctx_.log.error(peer_, operator_, "internal failure while handling a request line");
    w->replies.clear();
    if (w->streamed) w->cut = true;
    try {
      if (!w->streamed) w->replies.push_back(errorLine(nullptr, rpc_code::kInternalError, kInternalMessage));
    } catch (...) {
    }
    w->request.items.clear();
    w->closeAfter = true;
  }
  finish(std::move(w));
}

bool RpcSession::charge(Work& w, std::size_t bytes, bool mayRefuse) {
  if (!ctx_.memory) return true;
  if (w.replyMemory.bytes() == 0)
    w.replyMemory = MemoryBudget::Reservation(ctx_.memory, bytes > kLargeReply ? ctx_.memory->reserveForSmall() : 0);
  if (w.replyMemory.growTo(w.replyMemory.bytes() + bytes)) return true;
  return !mayRefuse;
}

bool RpcSession::flushBatch(Work& w) {
  // The batch's done elements go out now, each after its "[" or ","; their
  // memory is the connection's from here on.
  for (auto& reply : w.replies) {
    reply.insert(0, w.batchOpen ? "," : "[");
    w.batchOpen = w.streamed = true;
    if (!stream_->post(std::move(reply))) return false;
  }
  w.replies.clear();
  w.replyMemory.reset();
  return true;
}

void RpcSession::resume(const std::shared_ptr<Work>& w) {
  // From the transport's thread: the work goes on on a reader's.
  if (!ctx_.readers || !post(*ctx_.readers, w, Lane::Read)) {
    w->skipped = true;
    finish(w);
  }
}

void RpcSession::finish(std::shared_ptr<Work> w) {
  Done done = std::move(w->done);
  std::string reply;
  bool close = w->closeAfter || w->skipped;
  if (!w->skipped) {
    try {
      if (w->cut) {
        // The line stays cut: the connection closes.
      } else if (w->batchOpen) {
        reply = "]";
      } else if (!w->request.batch || !w->parsed) {
        if (!w->replies.empty()) reply = std::move(w->replies.front());
      } else if (!w->replies.empty()) {
        std::size_t size = 2;
        for (const auto& r : w->replies) size += r.size() + 1;
        reply.reserve(size);
        reply += '[';
        for (std::size_t i = 0; i < w->replies.size(); ++i) {
          if (i) reply += ',';
          reply += w->replies[i];
        }
        reply += ']';
      }
    } catch (...) {
      reply.clear();
      close = true;
    }
  }
  // The request's memory goes back before the reply leaves.
  w.reset();
  if (done) done(std::move(reply), close);
}

std::string RpcSession::runItem(Work& w) {
  auto& item = w.request.items[w.next];
  if (item.errorCode != 0) {
    ctx_.log.call("-", operator_, 0.0, "error" + std::to_string(item.errorCode));
    return errorLine(item.errorId, item.errorCode, item.errorMessage);
  }
  Request& request = item.request;
  const auto started = w.itemStarted;
  auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  const std::string& method = request.method;
  try {
    const rdmCalcOrcaOper::Method* entry = rdmCalcOrcaOper::findMethod(method);
    if (!entry) throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + method + ".");
    admitCall(w, request);
    const bool writer = isWriter(request);
    auto args = request.arguments();
    request.params = json();
    request.paramsText = std::string();
    const SaveOptions save = SaveOptions::parse(request.save);
    request.save = json();
    ConnectionPool& pool = writer && ctx_.writePool ? *ctx_.writePool : ctx_.pool;
    // A single request's reply goes out while it is written (a batch's
    // replies go out one by one as they are done, so that a batch whose
    // client does not read waits for room on no thread). Only from a
    // worker's thread: the writer may wait for the connection, which the
    // transport's threads run.
    const bool stream = stream_ && ctx_.readers && !w.sync && !w.onReader && !w.request.batch &&
                        !request.notification && ctx_.replyPiece > 0;
    const Database::Deadline deadline = writer ? Database::Deadline(started + ctx_.writeWait) : std::nullopt;
    std::string line = valueReplyHead(request.id);
    const std::size_t head = line.size();
    // A batch's reply is charged while it is built, piece by piece, so that
    // the budget refuses it before it is whole rather than after.
    std::string built;
    const bool chargeWhileBuilt = !stream && w.request.batch && ctx_.memory && ctx_.replyPiece > 0;
    int status = -1;
    try {
      // A call that met a busy database or a dropped connection runs again:
      // whatever it had begun was rolled back with its transaction. A writer
      // stops at its deadline.
      for (int attempt = 1;; ++attempt) {
        if (!built.empty()) {
          built.clear();
          w.replyMemory.reset();
          line = valueReplyHead(request.id);
        }
        try {
          auto db = pool.lease();
          DeadlineScope scope(*db, deadline);
          rdmCalcOrcaOper module(*db, operator_, state_);
          module.useSave(&save);
          module.chargeHeldTo(ctx_.memory);
          routePieces(module, w, stream, chargeWhileBuilt, built);
          line.resize(head);
          status = module.callInto(method, args, line);
          break;
        } catch (const DatabaseError& e) {
          if (!e.retryable() || attempt >= 3 || w.itemStreamed) throw;
          if (deadline && Clock::now() >= *deadline) throw DatabaseError(e.what(), DatabaseError::Kind::Busy);
        }
      }
    } catch (const DatabaseError& e) {
      if ((!e.busy() && !e.diskFull()) || w.itemStreamed) throw;
      // Refused as the method refuses: an error, or its envelope. A full
      // disk is the administrator's to fix: logged.
      const char* message = e.busy() ? kBusyMessage : kDiskFullMessage;
      if (e.diskFull())
        ctx_.log.error(peer_, operator_, "method=" + CallLog::sanitise(method) + " disk full: " + e.what());
      if (entry->refusals == rdmCalcOrcaOper::Refusals::Error) throw RpcError(rpc_code::kRefused, message);
      line.resize(head);
      platform::data::json_text::appendVariant(line, platform::data::Variant::array({platform::data::Variant(1),
                                                                                     platform::data::Variant(message),
                                                                                     platform::data::Variant()}));
      status = 1;
    }
    stateMemory_.forceTo(state_.bytes());
    ctx_.log.call(method, operator_, elapsed(), status < 0 ? std::string("ok") : std::to_string(status));
    if (request.notification) return "";
    // What was charged of it already: the pieces taken while it was built.
    const std::size_t charged = built.size();
    if (!built.empty()) {
      built.append(line);
      line.swap(built);
      built.clear();
      built.shrink_to_fit();
    }
    line += "}}";
    // A batch's reply waits for its client: it holds no more than its bytes
    // and the "[" or "," put before it, which is what the budget counts
    // (a string grown by doubling may hold twice that).
    if (w.request.batch && line.size() > kLargeReply && line.capacity() - line.size() > line.size() / 16) {
      std::string exact;
      exact.reserve(line.size() + 1);
      exact.append(line);
      line.swap(exact);
    }
    // The reply is charged until the connection holds it; one that does not
    // fit is refused (nothing of it went out yet, or the line is cut).
    if (!charge(w, line.size() > charged ? line.size() - charged : 0, !w.itemStreamed)) {
      ctx_.log.error(peer_, operator_,
                     "method=" + CallLog::sanitise(method) + " reply of " + std::to_string(line.size()) +
                         " bytes refused: over --memory-budget (" + std::to_string(ctx_.memory->limit() >> 20) +
                         " MiB)");
      throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
    }
    return line;
  } catch (...) {
    w.replyMemory.reset();
    stateMemory_.forceTo(state_.bytes());
    if (!w.itemStreamed) return answerFailure(w, request, started);
    cutReply(w, method, elapsed());
    return "";
  }
}

// Where the pieces of a long reply go while the method writes them: out to
// the connection as they come (`stream`), or into `built`, charged while it
// grows (`chargeWhileBuilt`); else the reply is written whole.
void RpcSession::routePieces(rdmCalcOrcaOper& module, Work& w, bool stream, bool chargeWhileBuilt,
                             std::string& built) {
  if (stream) {
    module.streamPieces(
        [this, &w](std::string& text) {
          // Charged while it is built; the connection's once it is sent.
          if (!charge(w, text.size(), true)) throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
          std::string piece;
          piece.swap(text);
          text.reserve(ctx_.replyPiece + ctx_.replyPiece / 4);
          w.streamed = w.itemStreamed = true;
          const bool taken = stream_->send(std::move(piece));
          w.replyMemory.reset();
          if (!taken) throw ReplyDropped{};
        },
        ctx_.replyPiece);
  } else if (chargeWhileBuilt) {
    module.streamPieces(
        [this, &w, &built](std::string& text) {
          if (!charge(w, text.size(), true)) throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
          built.append(text);
          text.clear();
        },
        ctx_.replyPiece);
  }
}

// Refuses a call of a known method that the session or the memory budget
// does not admit now.
void RpcSession::admitCall(Work& w, const Request& request) {
  if (operator_.empty()) throw RpcError(rpc_code::kNotLoggedIn, "Operador não conectado: faça o login primeiro.");
  // The arguments cost about what their decoded form does; the form goes
  // once they are made, the reservation stays until the line is done.
  if (ctx_.memory && !w.memory.growTo(w.memory.bytes() + request.paramsEstimate()))
    throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
  // A batch's next request runs only while a long reply still fits: a
  // budget full of replies that their clients do not read refuses the
  // rest at once, without building them.
  if (ctx_.memory && w.request.batch &&
      ctx_.memory->used() + ctx_.replyPiece + ctx_.memory->reserveForSmall() > ctx_.memory->limit())
    throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
  if (ctx_.memory && !request.save.is_null() && !w.memory.growTo(w.memory.bytes() + estimateBytes(request.save)))
    throw RpcError(rpc_code::kInvalidRequest, kOutOfMemoryMessage);
}

// Inside a catch block of runItem, once part of the reply went out: the
// line stays cut, the connection goes, the log says why.
void RpcSession::cutReply(Work& w, const std::string& method, double elapsedMs) {
  w.closeAfter = true;
  w.cut = true;
  try {
    throw;
  } catch (const ReplyDropped&) {
    ctx_.log.call(method, operator_, elapsedMs, "dropped");
  } catch (const std::exception& e) {
    ctx_.log.error(peer_, operator_,
                   "method=" + CallLog::sanitise(method) + " after part of its reply was sent: " + e.what());
    ctx_.log.call(method, operator_, elapsedMs, "cut");
  } catch (...) {
    ctx_.log.call(method, operator_, elapsedMs, "cut");
  }
}

// The reply to a call that failed before any of its reply went out.
std::string RpcSession::answerFailure(Work& w, const Request& request, Clock::time_point started) {
  auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  const std::string& method = request.method;
  try {
    throw;
  } catch (const RpcError& e) {
    ctx_.log.call(method, operator_, elapsed(), "error" + std::to_string(e.code()));
    if (e.code() == rpc_code::kNotLoggedIn && !operator_.empty()) {
      // The operator was disabled since its login: the connection ends.
      setOperator("");
      w.closeAfter = true;
    }
    if (request.notification) return "";
    return errorLine(request.id, e.code(), e.what());
  } catch (const DatabaseError& e) {
    ctx_.log.error(peer_, operator_, "method=" + CallLog::sanitise(method) + " database: " + e.what());
    ctx_.log.call(method, operator_, elapsed(), "error" + std::to_string(rpc_code::kInternalError));
    if (request.notification) return "";
    return errorLine(request.id, rpc_code::kInternalError, session_text::kRetryMessage);
  } catch (const std::exception& e) {
    // Out of memory, or a fault of the server itself: the connection goes,
    // so that nothing half-done of it lingers.
    ctx_.log.error(peer_, operator_, "method=" + CallLog::sanitise(method) + ": " + e.what());
    ctx_.log.call(method, operator_, elapsed(), "error" + std::to_string(rpc_code::kInternalError));
    w.closeAfter = true;
    if (request.notification) return "";
    return errorLine(request.id, rpc_code::kInternalError, kInternalMessage);
  }
}

}  // namespace server
