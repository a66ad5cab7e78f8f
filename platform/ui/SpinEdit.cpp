/*
 * Turns a text box into an integer box that stores no number besides its text. Value parses and
 * limits that text on each call, SetValue writes a limited number back, and the Up and Down keys
 * chain the two. Typed text may lie outside the limits until DoExit corrects it.
 */
#include "platform/ui/SpinEdit.h"

#include <charconv>
#include <climits>
#include <optional>

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

namespace {

std::optional<long long> ParseInt(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  std::string t = text.substr(b, e - b + 1);
  // from_chars accepts a minus sign but no plus, so a leading plus is taken off first: "+5" gives
  // 5.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  long long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text has to be a number; "12a" stops before the end and gives nullopt.
  if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return v;
}

}  // namespace

SpinEdit::SpinEdit(Form* form, Control* parent, std::string name) : Edit(form, parent, std::move(name)) {
  StoreText("0");
}

// The text is not rewritten here; Value applies the new bound when it is next read.
void SpinEdit::SetMinValue(int v) {
  if (v == minValue_) return;
  minValue_ = v;
  Notify(Property::SpinRange);
}

void SpinEdit::SetMaxValue(int v) {
  if (v == maxValue_) return;
  maxValue_ = v;
  Notify(Property::SpinRange);
}

int SpinEdit::Limit(long long v) const {
  // Equal bounds mean no range, so the defaults of 0 and 0 limit a value only to what an int
  // holds.
  if (maxValue_ != minValue_) {
    if (v < minValue_) v = minValue_;
    if (v > maxValue_) v = maxValue_;
  }
  if (v < INT_MIN) v = INT_MIN;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

int SpinEdit::Value() const {
  auto v = ParseInt(Text());
  return Limit(v ? *v : minValue_);
}

void SpinEdit::SetValue(int v) { SetText(std::to_string(Limit(v))); }

void SpinEdit::FilterKey(char32_t& ch) {
  if (ch >= U'0' && ch <= U'9') return;
  // A sign only in front, and only one.
  if (ch == U'-' && SelStart() == 0 &&
      Slice(ShownText(), SelStart() + SelLength(), CharCount(ShownText())).find('-') == std::string::npos)
    return;
  if (ch < 32 && ch != 13) return;
  ch = 0;
}

void SpinEdit::KeyDown(Key& key, ShiftState shift) {
  if ((key == Key::Up || key == Key::Down) && !ReadOnly()) {
    // The sum is taken in long long, since a value near INT_MAX plus the increment would overflow
    // an int before Limit could act.
    long long v = static_cast<long long>(Value()) + (key == Key::Up ? increment_ : -increment_);
    key = Key::None;
    SetValue(Limit(v));
    return;
  }
  Edit::KeyDown(key, shift);
}

void SpinEdit::DoExit() {
  Edit::DoExit();
  auto v = ParseInt(Text());
  // With limits 1 and 10, "25" becomes "10"; text that is no number is left alone.
  if (v && Limit(*v) != *v) SetText(std::to_string(Limit(*v)));
}

void SpinEdit::DescribeClass(ControlClasses& classes) {
  using V = const PropertyValue&;
  classes.Declare<SpinEdit>("TSpinEdit", "TEdit")
      .Property<SpinEdit>("MinValue", [](SpinEdit& s, V v) { s.SetMinValue(v.Int32()); })
      .Property<SpinEdit>("MaxValue", [](SpinEdit& s, V v) { s.SetMaxValue(v.Int32()); })
      .Property<SpinEdit>("Value", [](SpinEdit& s, V v) { s.SetValue(v.Int32()); })
      .Property<SpinEdit>("Increment", [](SpinEdit& s, V v) { s.SetIncrement(v.Int32()); });
}

}  // namespace platform::ui
