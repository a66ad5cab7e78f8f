#pragma once
// inTransaction: runs `body` inside one writing transaction of `db` and
// commits it. Any exception rolls everything back and goes on to the caller;
// a retryable storage failure (busy file, deadlock) runs the whole body again,
// a few times, before it gives up.

#include <chrono>
#include <thread>

#include "server/Database.h"
#include "server/DatabaseError.h"

namespace server {

template <class Body>
auto inTransaction(Database& db, Body&& body) -> decltype(body()) {
  for (int attempt = 1;; ++attempt) {
    try {
      db.begin();
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        db.commit();
        return;
      } else {
        auto result = body();
        db.commit();
        return result;
      }
    } catch (const DatabaseError& e) {
      db.rollback();
      if (!e.retryable() || attempt >= 8) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    } catch (...) {
      db.rollback();
      throw;
    }
  }
}

}  // namespace server
