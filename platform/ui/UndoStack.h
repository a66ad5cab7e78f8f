#pragma once
// The undo model: every change that can be taken back is an UndoCommand,
// one class per kind of change, that knows how to undo itself; an
// UndoStack holds them, newest last.
//
// Runs: a command pushed while the run is open may fold into the newest
// one (MergeWith: a run of typing is one step); BreakRun closes the run (a
// caret move, the focus leaving). Groups: the commands pushed between
// BeginGroup and EndGroup (UndoGroup for a scope) leave the stack as one
// step, undone newest first (an action on a block of cells that changes
// row after row). What a command changes while it undoes itself is not
// recorded: Push does nothing while Undoing().
//
// Who has a stack: each text box's editing engine one for its own text,
// each form one for the changes to its data (Form::History, which the grid
// tools fill).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class UndoCommand {
 public:
  virtual ~UndoCommand() = default;
  // Takes the change back.
  virtual void Undo() = 0;
  // The step as a menu names it ("ajuste de 10% em Código 1.01.002").
  virtual std::string Text() const { return {}; }
  // Folds next, a newer change of the same run, into this one: true when
  // it did (next is then dropped). Default: never.
  virtual bool MergeWith(const UndoCommand& /*next*/) { return false; }
  // Who recorded it, for RemoveFrom (nullptr: nobody in particular).
  virtual const void* Source() const { return nullptr; }
  // Whether the step stays on the stack after its Undo threw, to be taken
  // again for what it did not take back (it must then not put back twice
  // what it did). Default: no, the step is gone.
  virtual bool RetryAfterFailure() const { return false; }
};

class UndoStack {
 public:
  // Keeps the newest limit steps.
  explicit UndoStack(std::size_t limit) : limit_(limit) {}
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // Records a change (see the header comment for runs and groups).
  void Push(std::unique_ptr<UndoCommand> command);
  void BreakRun() { runOpen_ = false; }
  // Takes the newest step back; false when there is none. The step leaves
  // the stack first, so one whose undo throws is gone, unless it asks to
  // stay (RetryAfterFailure); the run is closed.
  bool Undo();
  bool Undoing() const { return undoing_; }
  bool Empty() const { return commands_.empty(); }
  // The newest step, or nullptr.
  const UndoCommand* Top() const { return commands_.empty() ? nullptr : commands_.back().get(); }
  void Clear();
  // Drops the steps that source recorded (a group goes with its first
  // command's source).
  void RemoveFrom(const void* source);

  // Groups nest; the outermost makes the step, none when nothing was
  // pushed. REQUIRES: EndGroup after each BeginGroup.
  void BeginGroup(std::string text);
  void EndGroup();

 private:
  using Commands = std::vector<std::unique_ptr<UndoCommand>>;
  void Keep(std::unique_ptr<UndoCommand> command);

  std::size_t limit_;
  Commands commands_;
  Commands grouped_;  // the open group's commands
  std::string groupText_;
  int groupDepth_ = 0;
  bool runOpen_ = false;
  bool undoing_ = false;
};

// A group of the stack for the length of a scope.
class UndoGroup {
 public:
  UndoGroup(UndoStack& stack, std::string text) : stack_(stack) { stack_.BeginGroup(std::move(text)); }
  ~UndoGroup() { stack_.EndGroup(); }
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;

 private:
  UndoStack& stack_;
};

}  // namespace platform::ui
