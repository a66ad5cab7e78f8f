// The undo model on its own: runs that merge until broken, a group that
// leaves as one step, what an undo changes is not recorded, the limit, and
// dropping one source's steps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ui/UndoStack.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

// A step that writes "name" into a log when undone; steps of one run tag
// merge (the newer name is appended to the older one).
class Step : public UndoCommand {
 public:
  Step(uitest::Trace& log, std::string name, std::string run = "", const void* source = nullptr)
      : log_(log), name_(std::move(name)), run_(std::move(run)), source_(source) {}
  void Undo() override {
    log_.Add(name_);
    if (whileUndoing) whileUndoing();
  }
  std::string Text() const override { return name_; }
  bool MergeWith(const UndoCommand& next) override {
    const auto* step = dynamic_cast<const Step*>(&next);
    if (run_.empty() || !step || step->run_ != run_) return false;
    name_ += step->name_;
    return true;
  }
  const void* Source() const override { return source_; }
  bool RetryAfterFailure() const override { return retry; }
  std::function<void()> whileUndoing;
  bool retry = false;

 private:
  uitest::Trace& log_;
  std::string name_, run_;
  const void* source_;
};

TEST(UndoStack, RunsMergeUntilBrokenAndAGroupIsOneStepUndoneNewestFirst) {
  uitest::Trace log;
  UndoStack stack(10);
  auto push = [&](std::string name, std::string run = "") {
    stack.Push(std::make_unique<Step>(log, std::move(name), std::move(run)));
  };
  push("a", "typing");
  push("b", "typing");
  push("x");  // of no run: stands alone, and the next typing starts anew
  push("c", "typing");
  stack.BreakRun();
  push("d", "typing");
  {
    UndoGroup block(stack, "ajuste");
    push("row1");
    push("row2");
    {
      UndoGroup inner(stack, "ignored");
      push("row3");
    }
  }
  { UndoGroup empty(stack, "nothing"); }
  ASSERT_NE(stack.Top(), nullptr);
  EXPECT_EQ(stack.Top()->Text(), "ajuste");
  {
    // A group of one step is that step, named as itself.
    UndoGroup single(stack, "ajuste em 1 linha");
    push("row4");
  }
  EXPECT_EQ(stack.Top()->Text(), "row4");
  while (stack.Undo()) log.Add("|");
  EXPECT_EQ(log.Take(), "row4 | row3 row2 row1 | d | c | x | ab |");
  EXPECT_TRUE(stack.Empty());
}

TEST(UndoStack, WhatAnUndoChangesIsNotRecordedAndAFailingStepIsGone) {
  uitest::Trace log;
  UndoStack stack(10);
  stack.Push(std::make_unique<Step>(log, "first"));
  auto failing = std::make_unique<Step>(log, "second");
  failing->whileUndoing = [&] {
    EXPECT_TRUE(stack.Undoing());
    stack.Push(std::make_unique<Step>(log, "made by the undo"));
    throw std::runtime_error("refused");
  };
  stack.Push(std::move(failing));
  EXPECT_THROW(stack.Undo(), std::runtime_error);
  EXPECT_FALSE(stack.Undoing());
  ASSERT_NE(stack.Top(), nullptr);
  EXPECT_EQ(stack.Top()->Text(), "first");
}

TEST(UndoStack, AFailingStepThatAsksToStayIsTakenAgainAndThenGone) {
  uitest::Trace log;
  UndoStack stack(10);
  stack.Push(std::make_unique<Step>(log, "first"));
  auto failing = std::make_unique<Step>(log, "second");
  int tries = 0;
  failing->retry = true;
  failing->whileUndoing = [&] {
    if (++tries == 1) throw std::runtime_error("refused");
  };
  stack.Push(std::move(failing));
  EXPECT_THROW(stack.Undo(), std::runtime_error);
  EXPECT_FALSE(stack.Undoing());
  ASSERT_NE(stack.Top(), nullptr);
  EXPECT_EQ(stack.Top()->Text(), "second");
  EXPECT_TRUE(stack.Undo());
  EXPECT_TRUE(stack.Undo());
  EXPECT_FALSE(stack.Undo());
  EXPECT_EQ(log.Take(), "second second first");
}

TEST(UndoStack, KeepsTheNewestStepsAndDropsOneSourcesSteps) {
  uitest::Trace log;
  UndoStack stack(3);
  const int grid = 0, other = 0;
  for (const char* name : {"old", "g1", "o1", "g2"})
    stack.Push(std::make_unique<Step>(log, name, "", name[0] == 'g' ? &grid : &other));
  {
    UndoGroup block(stack, "block");
    stack.Push(std::make_unique<Step>(log, "g3", "", &grid));
  }
  // Three kept: o1, g2 and the block; the grid's go, the other's stays.
  stack.RemoveFrom(&grid);
  while (stack.Undo()) {
  }
  EXPECT_EQ(log.Take(), "o1");
}

}  // namespace
