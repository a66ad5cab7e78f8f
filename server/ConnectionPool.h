#pragma once
// ConnectionPool: at most `size` open connections, shared by the worker
// threads; a lease hands one connection to one thread and gives it back when
// it goes out of scope. Connections are opened on first need.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "server/DatabaseUrl.h"

namespace server {

class ConnectionPool {
 public:
  ConnectionPool(ConnectionFactory factory, std::size_t size);

  class Lease {
   public:
    Lease(ConnectionPool* pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (db_) pool_->giveBack(std::move(db_));
    }
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Database> db_;
  };

  // Waits for a free connection. Throws DatabaseError when a new one cannot
  // be opened.
  Lease lease();

 private:
  void giveBack(std::unique_ptr<Database> db);

  ConnectionFactory factory_;
  std::size_t size_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<Database>> idle_;
  std::mutex mutex_;
  std::condition_variable available_;
};

}  // namespace server
