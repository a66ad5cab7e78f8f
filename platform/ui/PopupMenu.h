#pragma once
// PopupMenu: the context menu of a control (a right-click, Shift+F10 or the
// Menu key in a window; the driver's `popup`). Each item has a caption, a
// test of whether it is enabled now, an optional hint (what it would do,
// shown as the item's tip) and the action it runs in the dispatcher; a
// toggle also says whether it is on (shown with a check mark).

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct PopupItem {
  std::string caption;
  std::function<bool()> enabled;      // empty: always
  std::function<std::string()> hint;  // empty: none
  std::function<void()> action;
  std::function<bool()> checked = {};  // a toggle: whether it is on; empty: no toggle
  bool Enabled() const { return !enabled || enabled(); }
  bool IsToggle() const { return static_cast<bool>(checked); }
  bool Checked() const { return checked && checked(); }
  std::string Hint() const { return hint ? hint() : std::string(); }
};

class PopupMenu {
 public:
  PopupItem& Add(PopupItem item) {
    items_.push_back(std::move(item));
    return items_.back();
  }
  const std::vector<PopupItem>& Items() const { return items_; }
  // The item with that caption, or nullptr.
  const PopupItem* Find(const std::string& caption) const {
    for (const PopupItem& i : items_)
      if (i.caption == caption) return &i;
    return nullptr;
  }

 private:
  std::vector<PopupItem> items_;
};

}  // namespace platform::ui
