#pragma once
// RpcSession: the protocol state of one client connection (logged in or not,
// which operator) and the handling of its request lines. Knows no socket:
// the transport feeds it whole lines and sends back what it returns, so the
// whole protocol can be driven in a test.
//
// Where the work runs (handleAsync): password checks on the Authenticator's
// own threads; calls that write (SetProdDesp, setReplica, GetProdDesp with
// GET_CREATE, ATUALIZA or REDEFINE) on the writers' threads with the
// writers' connections; every other call on the readers' threads and
// connections, so that a reader never waits behind a writer or a login.
// A writer waits for the write lock at most `writeWait` from the arrival of
// its line, then its call is refused as busy (status 1, or -32010 for
// setReplica).
//
// Streamed replies: given a ReplyStream (streamRepliesTo), a line holding one
// request that is no notification has its reply sent in pieces of about
// `replyPiece` bytes while the method writes it (GetProdDesp's rows), the
// bytes the same as a reply sent whole. A batch's line is streamed too: "["
// and its first reply, then "," and each next one as it is done, and "]"
// through `done`; before each request the work waits (without a thread) while
// more than a piece of the line is unsent, so that a client that does not
// read holds no more than that and one reply, and while the budget has no
// room for a long reply the batch's requests are refused (-32600) unbuilt. A failure of one request is its reply in the
// array, as always. A failure before the first piece went out is answered as
// always; after it, the reply cannot be taken back: the line is cut and the
// connection closed (its `done` brings "" and closeAfter).
//
// Every reply is charged to the memory budget while it is built (a reply of
// more than 64 KiB leaves 1/16 of the budget to small calls, as requests do);
// one that does not fit is refused with -32600 before any of it is sent.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/MemoryBudget.h"
#include "server/SessionState.h"
#include "server/WorkerPool.h"

namespace server {

struct Request;
class HealthMonitor;
class rdmCalcOrcaOper;

// The method a load balancer calls, without a login: {"ok":true} while this
// server can serve (HealthMonitor.h), else an error that says what failed.
inline constexpr const char* kHealthMethod = "health";

// The request memory of brv-server across all connections.
inline constexpr std::size_t kDefaultMemoryBudget = std::size_t{1} << 30;  // 1 GiB
// How long a writing call may wait for the write lock, retries included.
inline constexpr std::chrono::milliseconds kDefaultWriteWait{10000};
// The most requests one batch line may hold.
inline constexpr std::size_t kDefaultMaxBatch = 100;
// The size of the pieces a long reply is sent in.
inline constexpr std::size_t kDefaultReplyPiece = 256 * 1024;

// The refusal of a writer that waited `writeWait` in vain.
inline constexpr const char* kBusyMessage = "Servidor ocupado com outra gravação. Tente novamente em instantes.";
// The refusal of a write that found the database's disk full.
inline constexpr const char* kDiskFullMessage =
    "Servidor sem espaço em disco. Avise o administrador e tente novamente mais tarde.";

struct ServerContext {
  // The connections of the reading calls (of all calls when writePool is null).
  ConnectionPool& pool;
  Authenticator& auth;
  CallLog& log;
  // Bytes of requests held across all connections; nullptr: no limit.
  MemoryBudget* memory = nullptr;
  // The writing calls' own connections; nullptr: `pool`.
  ConnectionPool* writePool = nullptr;
  // The threads of the reading calls; nullptr: handleAsync works on the
  // caller's thread (password checks still go to the Authenticator's).
  WorkerPool* readers = nullptr;
  // The threads of the writing calls; nullptr: `readers`.
  WorkerPool* writers = nullptr;
  // An automatic save (a change set of a short line) runs on the thread
  // that read it when the writers' pool is idle, which then waits for no
  // other writer of this server: no hand-over to a writer's thread and
  // back. For an engine whose write lock only this server's writers take
  // (SQLite); the save still takes one of the writers' places and
  // connections.
  bool idleSavesOnReader = false;
  std::chrono::milliseconds writeWait = kDefaultWriteWait;
  std::size_t maxBatch = kDefaultMaxBatch;
  std::size_t replyPiece = kDefaultReplyPiece;
  // The peers (canonical addresses, ClientAddress.h) whose logins may name
  // their user's address for the back-off; null or empty: none.
  const std::vector<std::string>* trustedGateways = nullptr;
  // What `health` answers from; null: it checks a connection of `pool` itself.
  HealthMonitor* health = nullptr;
};

// Where the pieces of a reply go while it is written: the transport's side.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Sends the next piece of the reply line being written (no "\n"). Waits
  // while the connection holds about two pieces unsent, so that a client
  // that reads slowly slows the writer down. False when the connection takes
  // nothing more (the client has gone, did not read in time, or the server
  // is stopping): the reply is to be dropped.
  virtual bool send(std::string piece) = 0;
  // The same without waiting for room (between the replies of a batch,
  // whose next request waits for room through whenRoom instead).
  virtual bool post(std::string piece) { return send(std::move(piece)); }
  // True when no more than `allowance` bytes of pieces are unsent (or the
  // connection takes nothing more). Else false, and `resume` is called once,
  // from the transport's thread, when that is so: the work waits for room
  // without holding a thread.
  virtual bool whenRoom(std::size_t allowance, std::function<void()> resume) {
    (void)allowance;
    (void)resume;
    return true;
  }
};

class RpcSession {
 public:
  static constexpr int kMaxFailedLogins = 5;

  // Longest line accepted before a successful login.
  static constexpr std::size_t kMaxLoginLine = 4096;

  // `peer` is the client's address ("127.0.0.1"), "" when there is none.
  explicit RpcSession(ServerContext context, std::string peer = "")
      : ctx_(context), peer_(std::move(peer)), stateMemory_(ctx_.memory) {}
  ~RpcSession();
  RpcSession(const RpcSession&) = delete;
  RpcSession& operator=(const RpcSession&) = delete;

  // Handles one request line (without its "\n") on the calling thread.
  // Returns the reply line (without "\n"), or "" for a notification.
  // `closeAfter` becomes true when the connection must be closed once the
  // reply is sent (invalid UTF-8, too many failed logins, an internal
  // failure such as running out of memory).
  std::string handle(std::string_view line, bool& closeAfter);

  // The same, for the transport: the work may run on other threads, and
  // `done(reply, closeAfter)` is called exactly once, from any thread
  // (possibly before handleAsync returns), when it is over.
  // REQUIRES: the previous line's `done` has been called; the session lives
  // until `done` is called (it is the last thing the session does).
  using Done = std::function<void(std::string reply, bool closeAfter)>;
  void handleAsync(std::string line, Done done);

  // The connection has gone: work of this session that has not begun is
  // skipped (its `done` still comes, with "" and closeAfter true).
  void cancel() { cancelled_ = true; }

  // Long replies of handleAsync go out in pieces through `stream` (see the
  // top of this file). Called before the first line.
  void streamRepliesTo(std::shared_ptr<ReplyStream> stream) { stream_ = std::move(stream); }

  bool loggedIn() const { return loggedIn_.load(); }
  // The longest request line accepted now: kMaxLoginLine until a login
  // succeeds, then `configuredMax`.
  std::size_t lineLimit(std::size_t configuredMax) const {
    return loggedIn() ? configuredMax : std::min(configuredMax, kMaxLoginLine);
  }

  const std::string& operatorCode() const { return operator_; }
  // The same, safe beside a running handleAsync (for the transport's log).
  std::string loggedInOperator() const {
    std::lock_guard lock(operatorMutex_);
    return shownOperator_;
  }

 private:
  MemoryBudget::Reservation reservationFor(std::size_t lineBytes) const;
  struct Work;
  enum class Lane { Here, Read, Write };

  // Runs the line's steps on this thread (`here`) until one must run
  // elsewhere, then hands the work over; at the end, finish().
  void advance(std::shared_ptr<Work> w, Lane here);
  // Steps of advance.
  bool parseLine(std::shared_ptr<Work>& w, Lane here);
  bool runNext(const std::shared_ptr<Work>& w);
  bool moveTo(const std::shared_ptr<Work>& w, Lane lane, Lane here);
  // Queues the work's next step on `pool` (a batch's as bulk work).
  bool post(WorkerPool& pool, const std::shared_ptr<Work>& w, Lane lane);
  Lane laneOf(const Work& w) const;
  void finish(std::shared_ptr<Work> w);
  // Charges the reply being built with `bytes` in all; false when the budget
  // cannot give them and `mayRefuse` (else it is kept as it was).
  bool charge(Work& w, std::size_t bytes, bool mayRefuse);
  // Sends the batch's replies done so far; false when the connection takes
  // nothing more.
  bool flushBatch(Work& w);
  // A batch that waited for room goes on.
  void resume(const std::shared_ptr<Work>& w);
  // The reply to a `health` request ("" for a notification).
  std::string health(const Request& request);
  // One item of the line that is no login; returns its reply ("" for none).
  std::string runItem(Work& w);
  // Steps of runItem.
  void admitCall(Work& w, const Request& request);
  void routePieces(rdmCalcOrcaOper& module, Work& w, bool stream, bool chargeWhileBuilt, std::string& built);
  void cutReply(Work& w, const std::string& method, double elapsedMs);
  // Inside a catch block of runItem: the error reply of its exception.
  std::string answerFailure(Work& w, const Request& request, std::chrono::steady_clock::time_point started);
  // Starts the check of the current item's login; false when it is already
  // answered (bad params), else the work goes on from the check.
  bool startLogin(const std::shared_ptr<Work>& w);
  void loginChecked(Work& w, Authenticator::Outcome outcome, std::exception_ptr error);

  ServerContext ctx_;
  std::string peer_;
  std::string operator_;  // empty until a login succeeds
  void setOperator(std::string op);
  mutable std::mutex operatorMutex_;
  std::string shownOperator_;  // operator_, for other threads
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> cancelled_{false};
  SessionState state_;
  // What state_ holds, counted while it lasts: its rows are what the
  // conflict checks rely on, so they are counted, never refused.
  MemoryBudget::Reservation stateMemory_;
  std::shared_ptr<ReplyStream> stream_;
  int failedLogins_ = 0;
};

}  // namespace server
