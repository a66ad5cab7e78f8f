#pragma once
// PageFrame: a page control as a tab bar over a page area; its tab sheets
// (ContainerFrames) fill the page area and only the active one shows. A
// click on a tab makes that page active through the dispatcher. When no
// page has a caption the tab row is left out.

#include <QWidget>

#include "frontends/qt/ControlView.h"

class QTabBar;

namespace frontends::qt {

class ViewRegistry;

class PageFrame : public QWidget, public ControlView {
 public:
  // Shows the controls of class "TPageControl" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  PageFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  QWidget& ChildArea() override { return *area_; }
  void Refresh(platform::ui::Property property) override;
  void ChildrenUpdated() override;
  void ChildPropertyChanged(platform::ui::Control& child, platform::ui::Property property) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void RebuildTabs();
  void LayoutArea();
  void TabClicked(int index);
  QTabBar* tabs_;
  QWidget* area_;
  bool rebuilding_ = false;
};

}  // namespace frontends::qt
