/*
 * Keeps one-shot actions in a multimap sorted by due time, so the first entry is the next one due
 * and equal times can coexist. Start adds an entry, and Stop or RunDue removes it.
 */
#include "platform/ui/Timers.h"

#include <vector>

#include "platform/ui/Application.h"

namespace platform::ui {

Timers::Id Timers::Start(std::chrono::milliseconds delay, std::function<void()> action) {
  const Id id = next_++;
  due_.emplace(Now() + delay, Entry{id, std::move(action)});
  return id;
}

void Timers::Stop(Id id) {
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.id == id) {
      due_.erase(it);
      return;
    }
  }
}

bool Timers::Pending(Id id) const {
  for (const auto& [at, entry] : due_)
    if (entry.id == id) return true;
  return false;
}

void Timers::RunDue() {
  const Clock::time_point now = Now();
  // The ids due now, taken first: an action may start or stop timers.
  std::vector<Id> ids;
  for (auto it = due_.begin(); it != due_.end() && it->first <= now; ++it) ids.push_back(it->second.id);
  for (Id id : ids) {
    // Each id is looked up again because an earlier action may have stopped it; it is then not
    // found and does not run.
    for (auto it = due_.begin(); it != due_.end(); ++it) {
      if (it->second.id != id) continue;
      std::function<void()> action = std::move(it->second.action);
      // The entry goes before its action runs, so inside the action Pending is already false for
      // this id.
      due_.erase(it);
      app().Dispatch(action);
      break;
    }
  }
}

std::optional<Timers::Clock::time_point> Timers::NextDue() const {
  if (due_.empty()) return std::nullopt;
  return due_.begin()->first;
}

}  // namespace platform::ui
