/*
 * Keeps one tab sheet among the child controls as the active page. The page list is rebuilt from
 * the children on each call, and a form description sets the page through SetActivePage once the
 * named sheet can be found.
 */
#include "platform/ui/PageControl.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/TabSheet.h"
#include "platform/ui/UiError.h"

namespace platform::ui {

PageControl::PageControl(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 289, 193);
}

std::vector<TabSheet*> PageControl::Pages() const {
  std::vector<TabSheet*> out;
  for (Control* c : Children())
    if (auto* t = dynamic_cast<TabSheet*>(c)) out.push_back(t);
  return out;
}

TabSheet* PageControl::ActivePage() const {
  auto pages = Pages();
  // A stored page that is no longer a child falls back to the first page, without changing
  // active_.
  for (TabSheet* t : pages)
    if (t == active_) return t;
  return pages.empty() ? nullptr : pages.front();
}

void PageControl::SetActivePage(TabSheet* page) {
  if (page && page->Parent() != this)
    throw UiError("SetActivePage: '" + page->Name() + "' is not a page of '" + Name() + "'");
  // Compares the stored choice, not ActivePage(), so choosing the first page explicitly for the
  // first time still notifies.
  if (page == active_) return;
  active_ = page;
  Notify(Property::ActivePage);
}

void PageControl::DescribeClass(ControlClasses& classes) {
  classes.Declare<PageControl>("TPageControl", "TControl")
      .Property<PageControl>("ActivePage", [](PageControl& pc, const PropertyValue& v) {
        // Checked here before SetActivePage would throw its UiError, so that the error is reported
        // at the value's line.
        v.Refer<TabSheet>("tab sheet", [&pc](TabSheet& page) {
          if (page.Parent() != &pc)
            throw DescriptionError(DescriptionError::At::Value,
                                   "tab sheet '" + page.Name() + "' is not a page of " + pc.Name());
          pc.SetActivePage(&page);
        });
      });
}

}  // namespace platform::ui
