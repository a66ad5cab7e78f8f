#pragma once
// RpcSession::Work, the line a session has in flight, for the files that
// make up RpcSession (RpcSession.cpp, RpcSessionLogin.cpp); not for use
// outside them.

#include <chrono>
#include <string>
#include <vector>

#include "server/MemoryBudget.h"
#include "server/Request.h"
#include "server/RpcSession.h"

namespace server {

namespace session_text {
inline constexpr const char* kRetryMessage = "Erro interno do servidor. Tente novamente.";
}  // namespace session_text

// One line in flight: what was read, what is answered so far, and where the
// steps stand. Owned by the step that runs it; moved between threads.
struct RpcSession::Work {
  std::string line;
  Done done;
  bool sync = false;  // handle(): every step on the calling thread
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
  MemoryBudget::Reservation memory;
  bool parsed = false;
  RequestLine request;
  std::size_t next = 0;                               // the item to run next
  std::chrono::steady_clock::time_point itemStarted;  // of the current item
  std::vector<std::string> replies;                   // in order, notifications left out
  bool closeAfter = false;
  bool skipped = false;                   // the connection went before the work was done
  bool streamed = false;                  // a piece of its reply went out: no other reply can follow
  bool itemStreamed = false;              // a piece of the current request's reply went out
  bool batchOpen = false;                 // a batch streamed: "[" and its first reply went out
  bool cut = false;                       // a reply failed after part of it went out
  bool ranHere = false;                   // a batch's request ran in this job: the next one queues again
  bool onReader = false;                  // runs on the transport's thread: its reply is sent whole
  MemoryBudget::Reservation replyMemory;  // of the reply being built or handed back
  // Of the login being checked: the address the back-off counts, and what
  // the log says of it beside the peer's.
  std::string loginAddress, loginNote;
};

}  // namespace server
