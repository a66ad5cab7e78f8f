#include "server/HealthMonitor.h"

#include "server/CallLog.h"
#include "server/Database.h"

namespace server {

HealthMonitor::HealthMonitor(ConnectionFactory factory, CallLog* log, std::chrono::milliseconds period,
                             std::chrono::milliseconds patience)
    : factory_(std::move(factory)), log_(log), period_(period), patience_(patience) {
  check();
  thread_ = std::thread([this] { run(); });
}

HealthMonitor::~HealthMonitor() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HealthMonitor::check() {
  {
    std::lock_guard lock(mutex_);
    checking_ = true;
    checkStarted_ = Clock::now();
  }
  bool ok = false;
  std::string why;
  try {
    if (!db_) db_ = factory_();
    db_->query("SELECT COUNT(*) FROM VERSAOORCA", {});
    ok = true;
  } catch (const std::exception& e) {
    why = e.what();
    db_.reset();  // a new connection at the next check
  } catch (...) {
    why = "unknown failure";
    db_.reset();
  }
  bool changed;
  {
    std::lock_guard lock(mutex_);
    checking_ = false;
    lastFinished_ = Clock::now();
    changed = ok != lastOk_;
    lastOk_ = ok;
  }
  if (log_ && changed) {
    if (ok) log_->event(CallLog::timestamp() + " health: the database answers again");
    else
      log_->event(CallLog::timestamp() + " health: the database check failed: " + CallLog::sanitise(why, 300, true));
  }
}

void HealthMonitor::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, period_, [this] { return stop_; });
    if (stop_) break;
    lock.unlock();
    check();
    lock.lock();
  }
}

std::optional<std::string> HealthMonitor::problem() const {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (checking_ && now - checkStarted_ > patience_) return "a base de dados não responde";
  if (!lastOk_) return "a base de dados falhou na verificação";
  if (now - lastFinished_ > 3 * period_ + patience_) return "a verificação da base de dados parou";
  return std::nullopt;
}

}  // namespace server
