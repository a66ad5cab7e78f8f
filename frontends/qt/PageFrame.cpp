/*
 * Keeps a QTabBar and a page area in step with a PageControl. Tab i stands for entry i of Pages(),
 * and both RebuildTabs and TabClicked rely on that order. Changes of the model come in through the
 * refresh and child notifications, which rebuild the tabs, lay out the area again and choose the
 * visible sheet. A click goes the other way: it sets the model's active page inside the dispatcher
 * and then lets the front end settle focus and modal loops.
 */
#include "frontends/qt/PageFrame.h"

#include <QResizeEvent>
#include <QTabBar>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/QtFrontEnd.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TabSheet.h"

namespace frontends::qt {

using platform::ui::PageControl;
using platform::ui::Property;
using platform::ui::TabSheet;

PageFrame::PageFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QWidget(parent), ControlView(window, control, *this), tabs_(new QTabBar(this)), area_(new QWidget(this)) {
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setDrawBase(true);
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) { TabClicked(index); });
  RefreshAll();
  RebuildTabs();
}

void PageFrame::RebuildTabs() {
  auto* pc = dynamic_cast<PageControl*>(control_);
  if (!pc) return;
  // While this is set TabClicked returns at once, so emptying and refilling the bar cannot change
  // the model's page.
  rebuilding_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);
  // Stays -1 when no listed page is the active one; the bar's own choice of tab is then left
  // alone.
  int active = -1;
  auto pages = pc->Pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    tabs_->addTab(ToQString(pages[i]->Caption()));
    if (pages[i] == pc->ActivePage()) active = static_cast<int>(i);
  }
  if (active >= 0) tabs_->setCurrentIndex(active);
  rebuilding_ = false;
  LayoutArea();
}

void PageFrame::LayoutArea() {
  bool anyCaption = false;
  for (int i = 0; i < tabs_->count(); ++i) anyCaption = anyCaption || !tabs_->tabText(i).isEmpty();
  // Pages without captions show no tab row (a house form's single page).
  tabs_->setVisible(anyCaption);
  // With a height of 200 and a tab row of 24, the area starts at 24 and is 176 high; without
  // captions it takes all 200.
  const int tabHeight = anyCaption ? tabs_->sizeHint().height() : 0;
  tabs_->setGeometry(0, 0, width(), tabHeight);
  area_->setGeometry(0, tabHeight, width(), std::max(0, height() - tabHeight));
  for (QObject* child : area_->children())
    if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(0, 0, area_->width(), area_->height());
}

void PageFrame::TabClicked(int index) {
  auto* pc = dynamic_cast<PageControl*>(control_);
  if (!pc || index < 0 || rebuilding_) return;
  auto pages = pc->Pages();
  if (index >= static_cast<int>(pages.size())) return;
  TabSheet* page = pages[static_cast<std::size_t>(index)];
  // A click on a form that is not the active one does nothing.
  if (pc->OwnerForm() != platform::ui::app().ActiveForm()) return;
  platform::ui::app().Dispatch([pc, page] { pc->SetActivePage(page); });
  window_.FrontEnd().AfterInput();
}

void PageFrame::Refresh(Property property) {
  if (!control_) return;
  if (property == Property::ActivePage) {
    RebuildTabs();
    // A sheet shows only if it is itself visible and also the active page; sheets that have no
    // widget yet are passed over.
    for (TabSheet* t : dynamic_cast<PageControl*>(control_)->Pages())
      if (QWidget* w = window_.WidgetOf(*t))
        w->setVisible(t->Visible() && t == dynamic_cast<PageControl*>(control_)->ActivePage());
    return;
  }
  ControlView::Refresh(property);
}

void PageFrame::ChildrenUpdated() {
  RebuildTabs();
  Refresh(Property::ActivePage);
}

void PageFrame::ChildPropertyChanged(platform::ui::Control&, Property property) {
  if (property == Property::Caption || property == Property::Visible) RebuildTabs();
  // A sheet's own bounds do not count: LayoutArea stretches it over the page area again.
  if (property == Property::Bounds) LayoutArea();
}

void PageFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutArea();
}

bool PageFrame::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QWidget::event(e);
}

void PageFrame::RegisterView(ViewRegistry& registry) { registry.Add("TPageControl", MakeView<PageFrame>); }

}  // namespace frontends::qt
