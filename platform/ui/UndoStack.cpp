/*
 * Keeps two lists: the finished steps, and the commands of an open group, which wait apart until
 * the outermost EndGroup turns them into one step. Push picks the list by the group depth and
 * offers the command to that list's newest entry before adding it. Every path that adds a finished
 * step goes through Keep, which enforces the limit.
 */
#include "platform/ui/UndoStack.h"

#include <algorithm>

#include "platform/ui/ScopedFlag.h"

namespace platform::ui {

namespace {

// Several commands that leave the stack as one step.
class Group : public UndoCommand {
 public:
  Group(std::string text, std::vector<std::unique_ptr<UndoCommand>> commands)
      : text_(std::move(text)), commands_(std::move(commands)) {}
  void Undo() override {
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) (*it)->Undo();
  }
  std::string Text() const override { return text_; }
  // EndGroup builds a Group only from two or more commands, so front() exists.
  const void* Source() const override { return commands_.front()->Source(); }

 private:
  std::string text_;
  std::vector<std::unique_ptr<UndoCommand>> commands_;
};

}  // namespace

void UndoStack::Push(std::unique_ptr<UndoCommand> command) {
  if (undoing_ || !command) return;
  Commands& into = groupDepth_ > 0 ? grouped_ : commands_;
  if (runOpen_ && !into.empty() && into.back()->MergeWith(*command)) return;
  runOpen_ = true;
  if (groupDepth_ > 0) grouped_.push_back(std::move(command));
  else Keep(std::move(command));
}

void UndoStack::Keep(std::unique_ptr<UndoCommand> command) {
  commands_.push_back(std::move(command));
  // Each call adds one step, so dropping one is enough: with a limit of 3, the fourth step pushes
  // out the first.
  if (commands_.size() > limit_) commands_.erase(commands_.begin());
}

bool UndoStack::Undo() {
  runOpen_ = false;
  if (commands_.empty()) return false;
  std::unique_ptr<UndoCommand> step = std::move(commands_.back());
  commands_.pop_back();
  try {
    ScopedFlag guard(undoing_);
    step->Undo();
  } catch (...) {
    // Keep, not Push: the step returns to the finished steps even while a group is open.
    if (step->RetryAfterFailure()) Keep(std::move(step));
    throw;
  }
  return true;
}

void UndoStack::Clear() {
  commands_.clear();
  grouped_.clear();
  runOpen_ = false;
}

void UndoStack::RemoveFrom(const void* source) {
  auto from = [source](const std::unique_ptr<UndoCommand>& c) { return c->Source() == source; };
  // With nullptr this drops the commands that name no source.
  std::erase_if(commands_, from);
  std::erase_if(grouped_, from);
  runOpen_ = false;
}

void UndoStack::BeginGroup(std::string text) {
  if (groupDepth_++ == 0) groupText_ = std::move(text);
  runOpen_ = false;
}

void UndoStack::EndGroup() {
  if (groupDepth_ == 0 || --groupDepth_ > 0) return;
  runOpen_ = false;
  // A group of one step is that step, with its own text.
  if (grouped_.size() == 1) Keep(std::move(grouped_.front()));
  else if (!grouped_.empty()) Keep(std::make_unique<Group>(std::move(groupText_), std::move(grouped_)));
  // After a group of one, grouped_ still holds the emptied pointer; it must not reach the next
  // group.
  grouped_.clear();
}

}  // namespace platform::ui
