#pragma once
// SpinEdit: a numeric box. Its own key filter lets through digits, "-" at
// the start (one), and control characters other than Enter; it runs
// after OnKeyPress. Up / Down keys step Value by Increment. Value reads the
// text as an integer (MinValue when it is no number) limited to
// [MinValue, MaxValue] when the two differ; when the focus leaves, a text
// outside the limits is replaced by the limited value (after OnExit). An
// empty text stays empty.

#include "platform/ui/Edit.h"

namespace platform::ui {

class ControlClasses;

class SpinEdit : public Edit {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  SpinEdit(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TSpinEdit"; }

  int MinValue() const { return minValue_; }
  void SetMinValue(int v);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v);
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }
  int Value() const;
  // Sets the text to the limited value (OnChange when it changes).
  void SetValue(int v);

 protected:
  void FilterKey(char32_t& ch) override;
  void KeyDown(Key& key, ShiftState shift) override;
  void DoExit() override;

 private:
  int Limit(long long v) const;
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
};

}  // namespace platform::ui
