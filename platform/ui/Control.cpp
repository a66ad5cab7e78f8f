#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/ControlObserver.h"
#include "platform/ui/Form.h"
#include "platform/ui/UiError.h"
#include "platform/ui/ScopedFlag.h"

namespace platform::ui {

// Only records the parent: the control enters the parent's child list in Attach. Until adopted_ is
// set, setters store their values but notify nobody.
Control::Control(Form* form, Control* parent, std::string name)
    : form_(form), parent_(parent), name_(std::move(name)) {}

// Takes effect once: adopted_ is cleared at the end, so after an early call from a form's
// destructor the one in ~Control returns at once.
void Control::NotifyDestroying() {
  if (!adopted_) return;
  auto observers = observers_;
  for (ControlObserver* o : observers) o->ControlDestroying(*this);
  if (form_ && form_ != this) form_->NotifyFormDestroying(*this);
  adopted_ = false;
}

Control::~Control() {
  // Must come before Detach: observers still see the parent and children in place, and with
  // adopted_ cleared Detach neither reports to the parent nor lays it out again.
  NotifyDestroying();
  Detach();
  // The children are not deleted here. Clearing their parent_ makes a later Detach of theirs
  // return early instead of reaching into this destroyed object.
  for (Control* c : children_) c->parent_ = nullptr;
  children_.clear();
}

// REQUIRES: the control is in no child list yet, since nothing is removed from a former parent
// here. A null parent leaves it without one.
void Control::Attach(Control* parent) {
  parent_ = parent;
  if (!parent) return;
  // Counted before the push_back, so the control does not count itself: beside two siblings
  // numbered 0 and 1 it gets 2.
  if (InTabOrder()) {
    int count = 0;
    for (Control* c : parent->children_)
      if (c->InTabOrder()) ++count;
    tabOrder_ = count;
  }
  parent->children_.push_back(this);
  parent->NotifyChildren();
  if (align_ != alNone) parent->Realign();
}

void Control::Detach() {
  if (!parent_) return;
  Control* p = parent_;
  auto& sib = p->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  parent_ = nullptr;
  if (InTabOrder()) {
    // Close the gap in the siblings' tab order.
    std::vector<Control*> order;
    for (Control* c : sib)
      if (c->InTabOrder()) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [](Control* a, Control* b) { return a->tabOrder_ < b->tabOrder_; });
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->tabOrder_ = static_cast<int>(i);
  }
  if (adopted_ && p->adopted_) {
    p->NotifyChildren();
    if (align_ != alNone) p->Realign();
  }
}

void Control::SetParent(Control* parent) {
  if (parent == parent_) return;
  if (parent && parent->form_ != form_)
    throw UiError("SetParent: '" + name_ + "' and '" + parent->name_ + "' belong to different forms");
  for (Control* p = parent; p; p = p->parent_)
    if (p == this) throw UiError("SetParent: '" + name_ + "' cannot be put inside itself");
  Detach();
  Attach(parent);
}

// A null c gives false; the control contains itself.
bool Control::Contains(const Control* c) const {
  for (; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

bool Control::CanFocus() const {
  if (!TakesFocus() || !form_ || form_->destroying_) return false;
  return EffectivelyEnabled() && EffectivelyVisible();
}

// The walk ends below the form, so a disabled form does not make its controls report disabled.
// Without a parent the control's own flag decides.
bool Control::EffectivelyEnabled() const {
  if (!enabled_) return false;
  if (!parent_ || parent_ == form_) return true;
  return parent_->EffectivelyEnabled();
}

bool Control::EffectivelyVisible() const {
  if (!visible_) return false;
  if (!parent_ || parent_ == form_) return true;
  // A virtual call on the parent, so a kind that overrides it decides for everything inside it.
  return parent_->EffectivelyVisible();
}

void Control::Notify(Property property) {
  if (!adopted_) return;
  // Iterates over a copy because an observer may add or remove observers during the call, which
  // would invalidate iterators into observers_. One removed meanwhile is still called this time.
  auto observers = observers_;
  for (ControlObserver* o : observers) o->PropertyChanged(*this, property);
  if (form_) form_->NotifyForm(*this, property);
}

void Control::NotifyChildren() {
  if (!adopted_) return;
  auto observers = observers_;
  for (ControlObserver* o : observers) o->ChildrenChanged(*this);
  if (form_) form_->NotifyFormChildren(*this);
}

void Control::AddObserver(ControlObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void Control::RemoveObserver(ControlObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Notify(Property::Enabled);
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Notify(Property::Visible);
  // A hidden aligned child gives up its room and a shown one claims it back, so the siblings have
  // to move.
  if (parent_ && align_ != alNone) parent_->Realign();
}

// Does not compare with the old text: SetText does that before calling. Observers hear of the
// change before OnChange runs.
void Control::StoreText(const std::string& text) {
  text_ = text;
  Notify(HasText() ? Property::Text : Property::Caption);
  TextChanged();
}

void Control::SetText(const std::string& text) {
  // Normalised before the comparison, so an input that normalises to the stored text fires
  // nothing.
  std::string normal = NormaliseText(text);
  if (normal == text_) return;
  StoreText(normal);
}

void Control::SetCaption(const std::string& caption) { SetText(caption); }

void Control::TextChanged() {
  if (HasText() && OnChange) OnChange(*this);
}

void Control::SetHint(const std::string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  Notify(Property::Hint);
}

void Control::SetShowHint(bool show) {
  if (show == showHint_) return;
  showHint_ = show;
  Notify(Property::ShowHint);
}

void Control::SetColor(Color color) {
  if (color == color_) return;
  color_ = color;
  Notify(Property::Color);
}

void Control::SetFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  Notify(Property::Font);
}

void Control::SetFontBold(bool bold) {
  Font f = font_;
  f.bold = bold;
  SetFont(f);
}

void Control::SetBounds(int left, int top, int width, int height) {
  // Clamped before the comparison, so a width of -5 on a control already 0 wide counts as no
  // change.
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Notify(Property::Bounds);
  // For an aligned control the new bounds are partly a request: with alTop the parent sets left,
  // top and width again and keeps only the height.
  if (parent_ && align_ != alNone && !parent_->realigning_) parent_->Realign();
  if (resized) Realign();
}

void Control::SetAlign(Align align) {
  if (align == align_) return;
  align_ = align;
  Notify(Property::Align);
  // No test for alNone here: a control that gives up its alignment frees room its siblings must
  // fill.
  if (parent_) parent_->Realign();
}

void Control::Realign() {
  if (realigning_) return;
  bool any = false;
  for (Control* c : children_)
    if (c->align_ != alNone) any = true;
  if (!any) return;
  // While this is set, the SetBounds calls below do not lay this control out again; a child whose
  // size changes still lays out its own children.
  ScopedFlag guard(realigning_);

  const Insets in = ClientInsets();
  // The rectangle still free, shrunk by each strip. In a 200 x 100 area without insets, a top
  // strip of 20, a bottom of 10, a left of 50 and a right of 30 leave alClient 120 x 70 at (50,
  // 20).
  int x0 = in.left, y0 = in.top, x1 = ClientAreaWidth() - in.right, y1 = ClientAreaHeight() - in.bottom;
  auto ofAlign = [&](Align a) {
    std::vector<Control*> list;
    for (Control* c : children_)
      if (c->align_ == a && c->visible_) list.push_back(c);
    return list;
  };
  auto byTop = [](Control* a, Control* b) { return a->top_ < b->top_; };
  auto byLeft = [](Control* a, Control* b) { return a->left_ < b->left_; };

  auto tops = ofAlign(alTop);
  // The present positions decide the stacking order, and equal ones keep child order.
  std::stable_sort(tops.begin(), tops.end(), byTop);
  for (Control* c : tops) {
    c->SetBounds(x0, y0, x1 - x0, c->height_);
    y0 += c->height_;
  }
  auto bottoms = ofAlign(alBottom);
  // Reversed, so the lowest strip is placed first. In a height of 100, strips 20 high with tops 50
  // and 80 end at 60 and 80.
  std::stable_sort(bottoms.begin(), bottoms.end(), [&](Control* a, Control* b) { return byTop(b, a); });
  for (Control* c : bottoms) {
    y1 -= c->height_;
    c->SetBounds(x0, y1, x1 - x0, c->height_);
  }
  auto lefts = ofAlign(alLeft);
  std::stable_sort(lefts.begin(), lefts.end(), byLeft);
  for (Control* c : lefts) {
    // Top and bottom strips together may exceed the height, leaving y1 below y0.
    c->SetBounds(x0, y0, c->width_, std::max(0, y1 - y0));
    x0 += c->width_;
  }
  auto rights = ofAlign(alRight);
  std::stable_sort(rights.begin(), rights.end(), [&](Control* a, Control* b) { return byLeft(b, a); });
  for (Control* c : rights) {
    x1 -= c->width_;
    c->SetBounds(x1, y0, c->width_, std::max(0, y1 - y0));
  }
  // The free rectangle is not reduced here, so several alClient children share the same bounds.
  for (Control* c : ofAlign(alClient)) c->SetBounds(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void Control::SetTabOrder(int order) {
  if (!InTabOrder()) return;
  std::vector<Control*> sib;
  if (parent_) {
    for (Control* c : parent_->children_)
      if (c->InTabOrder()) sib.push_back(c);
    std::stable_sort(sib.begin(), sib.end(), [](Control* a, Control* b) { return a->tabOrder_ < b->tabOrder_; });
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  if (order < 0 || order > static_cast<int>(sib.size())) order = static_cast<int>(sib.size());
  sib.insert(sib.begin() + order, this);
  for (std::size_t i = 0; i < sib.size(); ++i) {
    if (sib[i]->tabOrder_ != static_cast<int>(i) || sib[i] == this) {
      bool changed = sib[i]->tabOrder_ != static_cast<int>(i);
      sib[i]->tabOrder_ = static_cast<int>(i);
      if (changed) sib[i]->Notify(Property::TabOrder);
    }
  }
}

void Control::SetTabStop(bool tabStop) {
  if (tabStop == tabStop_) return;
  tabStop_ = tabStop;
  Notify(Property::TabStop);
}

void Control::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  Notify(Property::ReadOnly);
}

void Control::SetMaxLength(int maxLength) {
  // A negative limit becomes 0, which means no limit.
  if (maxLength < 0) maxLength = 0;
  if (maxLength == maxLength_) return;
  maxLength_ = maxLength;
  Notify(Property::MaxLength);
}

void Control::SetBorderStyle(BorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  Notify(Property::BorderStyle);
}

bool Control::SetFocus() { return form_ ? form_->SetFocus(this) : false; }

bool Control::Focused() const { return form_ && form_->ActiveControl() == this; }

void Control::Click() {
  if (OnClick) OnClick(*this);
}

void Control::HandleKey(const KeyStroke& stroke) {
  Key key = stroke.key;
  if (OnKeyDown) OnKeyDown(*this, key, stroke.shift);
  if (key != Key::None) KeyDown(key, stroke.shift);
  if (!stroke.IsCharacter()) return;
  // Ctrl with a character is a shortcut (Ctrl+C, Ctrl+V), not typing.
  if (stroke.shift.ctrl && !stroke.shift.alt && stroke.ch >= 32) return;
  char32_t ch = stroke.ch;
  if (PassKeyFilters(ch)) KeyPressed(ch);
}

bool Control::PassKeyFilters(char32_t& ch) {
  if (OnKeyPress) OnKeyPress(*this, ch);
  if (ch != 0) FilterKey(ch);
  return ch != 0;
}

void Control::KeyDown(Key& key, ShiftState shift) {
  if (key == Key::Tab && form_ && !shift.ctrl) {
    // Cleared before the focus moves, marking the Tab as used. Ctrl+Tab, or Tab without a form,
    // stays untouched.
    key = Key::None;
    form_->SelectNext(this, shift.shift ? Form::TabDirection::Backward : Form::TabDirection::Forward);
  }
}

void Control::DoEnter() {
  if (OnEnter) OnEnter(*this);
}

void Control::DoExit() {
  if (OnExit) OnExit(*this);
}

namespace {

const EnumName<Align> kAligns[] = {{"alNone", alNone}, {"alTop", alTop},     {"alBottom", alBottom},
                                   {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}};
const EnumName<BorderStyle> kBorderStyles[] = {{"bsNone", bsNone},
                                               {"bsSingle", bsSingle},
                                               {"bsSizeable", bsSizeable},
                                               {"bsDialog", bsDialog}};
const EnumName<Color> kColors[] = {{"clDefault", clDefault},
                                   {"clWindow", clWindow},
                                   {"clBtnFace", clBtnFace},
                                   {"clInfoBk", clInfoBk},
                                   {"clInactiveBorder", clInactiveBorder},
                                   {"clWhite", clWhite},
                                   {"clBlack", clBlack}};

}  // namespace

// What every control reads.
void Control::DescribeClass(ControlClasses& classes) {
  using V = const PropertyValue&;
  classes.DeclareAbstract("TControl", "")
      .Property<Control>("Left", [](Control& c, V v) { c.SetLeft(v.Int32()); })
      .Property<Control>("Top", [](Control& c, V v) { c.SetTop(v.Int32()); })
      .Property<Control>("Width", [](Control& c, V v) { c.SetWidth(v.Int32()); })
      .Property<Control>("Height", [](Control& c, V v) { c.SetHeight(v.Int32()); })
      .Property<Control>("Caption", [](Control& c, V v) { c.SetCaption(v.String()); })
      .Property<Control>("Text", [](Control& c, V v) { c.SetText(v.String()); })
      .Property<Control>("Hint", [](Control& c, V v) { c.SetHint(v.String()); })
      .Property<Control>("ShowHint", [](Control& c, V v) { c.SetShowHint(v.Boolean()); })
      .Property<Control>("Enabled", [](Control& c, V v) { c.SetEnabled(v.Boolean()); })
      .Property<Control>("Visible", [](Control& c, V v) { c.SetVisible(v.Boolean()); })
      .Property<Control>("Color", [](Control& c, V v) { c.SetColor(v.Enum(kColors)); })
      .Property<Control>("Align", [](Control& c, V v) { c.SetAlign(v.Enum(kAligns)); })
      .Property<Control>("TabOrder", [](Control& c, V v) { c.SetTabOrder(v.Int32()); })
      .Property<Control>("TabStop", [](Control& c, V v) { c.SetTabStop(v.Boolean()); })
      .Property<Control>("ReadOnly", [](Control& c, V v) { c.SetReadOnly(v.Boolean()); })
      .Property<Control>("MaxLength", [](Control& c, V v) { c.SetMaxLength(v.Int32()); })
      .Property<Control>("BorderStyle", [](Control& c, V v) { c.SetBorderStyle(v.Enum(kBorderStyles)); })
      .Property<Control>("Font.Style",
                         [](Control& c, V v) {
                           bool bold = false;
                           for (const std::string& s : v.Set()) {
                             if (SameName(s, "fsBold")) bold = true;
                             else v.Fail(DescriptionError::At::Value, "unsupported font style '" + s + "'");
                           }
                           c.SetFontBold(bold);
                         })
      .Property<Control>("Font.Size",
                         [](Control& c, V v) {
                           Font font = c.GetFont();
                           font.size = v.Int32();
                           c.SetFont(font);
                         })
      .Property<Control>("OnEnter", [](Control& c, V v) { v.Bind(c.OnEnter); })
      .Property<Control>("OnExit", [](Control& c, V v) { v.Bind(c.OnExit); })
      .Property<Control>("OnClick", [](Control& c, V v) { v.Bind(c.OnClick); })
      .Property<Control>("OnChange", [](Control& c, V v) { v.Bind(c.OnChange); })
      .Property<Control>("OnKeyPress", [](Control& c, V v) { v.Bind(c.OnKeyPress); })
      .Property<Control>("OnKeyDown", [](Control& c, V v) { v.Bind(c.OnKeyDown); });
}

}  // namespace platform::ui
