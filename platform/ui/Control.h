#pragma once
// Control: the base of every form element. A control has a name, belongs to
// one form (its owner, which destroys it), sits in a parent container and
// holds children. Properties are set through setters, which tell the
// observers (ControlObserver) about every real change.
//
// Events are public std::function members with the classic names. The
// sender is the control itself.
//
// Keys: HandleKey is the one entry for a key press (UserInput calls it in
// the dispatcher). Order: OnKeyDown, then the control's own key-down
// handling unless the handler set the key to Key::None (Tab moves the focus
// here); for character strokes then OnKeyPress, then the control's own key
// filter, then the control's own handling of the character (an edit inserts
// it, then OnChange) — each step only while the character is not 0. Ctrl
// with a character (Ctrl+C, Ctrl+V) is a shortcut: key-down only, it never
// types.
//
// Focus: see Form::SetFocus. Containers (panels, group boxes, ...) never
// hold the focus themselves but fire OnEnter / OnExit when the focus enters
// or leaves them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/KeyStroke.h"
#include "platform/ui/UiTypes.h"

namespace platform::ui {

class ControlClasses;

class Form;
class ControlObserver;
class PopupMenu;

class Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  using NotifyEvent = std::function<void(Control& sender)>;
  using KeyPressEvent = std::function<void(Control& sender, char32_t& key)>;
  using KeyDownEvent = std::function<void(Control& sender, Key& key, ShiftState shift)>;

  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The class name a snapshot reports: "TEdit", "TPanel", "TDBGrid", ...
  virtual std::string Kind() const = 0;
  // Holds other controls that the focus passes through (panel, group box,
  // scroll box, page control, tab sheet, form).
  virtual bool IsContainer() const { return false; }
  // Shows editable text (Text) rather than a caption.
  virtual bool HasText() const { return false; }
  // Can ever hold the keyboard focus (edits, buttons, radios, grids).
  // Flat buttons, search buttons, labels, containers and menu items: false.
  virtual bool TakesFocus() const { return false; }
  // Has a TabOrder among its siblings (labels and menu items do not).
  virtual bool InTabOrder() const { return true; }
  // TakesFocus, enabled and visible along the whole parent chain, and the
  // form is not being destroyed.
  bool CanFocus() const;

  const std::string& Name() const { return name_; }
  // The form that owns the control (the form itself for a form).
  Form* OwnerForm() const { return form_; }
  Control* Parent() const { return parent_; }
  // Moves the control to another parent (nullptr: none). REQUIRES: same
  // form, no cycle.
  void SetParent(Control* parent);
  const std::vector<Control*>& Children() const { return children_; }
  // c is this control or lies inside it.
  bool Contains(const Control* c) const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Enabled / Visible of the control and of every parent below the form
  // (the form's own state aside; a tab sheet counts only when active).
  virtual bool EffectivelyEnabled() const;
  virtual bool EffectivelyVisible() const;

  // Text and Caption are one string (as in the classic class library):
  // Text for edits, Caption for labels, buttons, group boxes, forms, menu
  // items. SetText on an edit fires OnChange when the text changes; it
  // passes no key filter and ignores MaxLength.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& caption);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show);
  Color GetColor() const { return color_; }
  void SetColor(Color color);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& font);
  void SetFontBold(bool bold);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  virtual void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  virtual void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  void SetBounds(int left, int top, int width, int height);
  Align GetAlign() const { return align_; }
  void SetAlign(Align align);
  // Lays the aligned children out in this control's client area: top
  // strips from the top, bottom strips from the bottom, then left, right,
  // and alClient fills what is left. Hidden children take no room. Runs by
  // itself when sizes, alignment or visibility change.
  void Realign();
  // Client area size (a form subtracts its frame; others: their size).
  virtual int ClientAreaWidth() const { return width_; }
  virtual int ClientAreaHeight() const { return height_; }
  // Room inside the client area that aligned children leave free (a group
  // box keeps its caption and frame clear).
  struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  virtual Insets ClientInsets() const { return {}; }

  // -1 for controls not in the tab order.
  int TabOrder() const { return InTabOrder() ? tabOrder_ : -1; }
  // Position among the siblings; the others shift. -1 or past the end: last.
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // Most characters typing may produce; 0 means no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength);
  BorderStyle GetBorderStyle() const { return borderStyle_; }
  virtual void SetBorderStyle(BorderStyle style);

  // Moves the focus here (Form::SetFocus). false, and no event, when the
  // control cannot take it; false also when a handler moved it elsewhere.
  bool SetFocus();
  bool Focused() const;

  // A programmatic click: what a user's click does after the focus (see
  // UserInput::Click). Button: OnClick, then its ModalResult goes to the
  // form; radio: checks it (OnClick when it becomes checked); menu item:
  // OnClick.
  virtual void Click();

  // One key press (see the header comment). Called by UserInput inside the
  // dispatcher; exceptions of handlers propagate.
  void HandleKey(const KeyStroke& stroke);

  void AddObserver(ControlObserver* observer);
  void RemoveObserver(ControlObserver* observer);

  // The context menu (nullptr: none). Not owned; it must outlive the
  // control or be reset first.
  PopupMenu* Popup() const { return popup_; }
  void SetPopup(PopupMenu* popup) { popup_ = popup; }

  NotifyEvent OnEnter;
  NotifyEvent OnExit;
  NotifyEvent OnClick;
  NotifyEvent OnChange;
  KeyPressEvent OnKeyPress;
  KeyDownEvent OnKeyDown;

 protected:
  // REQUIRES: form not null (except for a Form constructing itself).
  Control(Form* form, Control* parent, std::string name);

  // Tell every observer of this control and of its form.
  void Notify(Property property);
  // Tells this control's observers it goes away, then goes silent (a form
  // calls it first in its destructor, while it is still whole).
  void NotifyDestroying();
  void NotifyChildren();

  // Hooks for the kinds.
  // Own key-down handling; key may be zeroed by OnKeyDown already (not called then).
  virtual void KeyDown(Key& key, ShiftState shift);
  // Own key filter after OnKeyPress: set ch to 0 to discard.
  virtual void FilterKey(char32_t& /*ch*/) {}
  // OnKeyPress, then the own filter (skipped once ch is 0): what typing,
  // and a paste character by character, let through. false when refused.
  bool PassKeyFilters(char32_t& ch);
  // Own handling of a character that passed both filters.
  virtual void KeyPressed(char32_t /*ch*/) {}
  // A text change (SetText or typing) happened: default fires OnChange.
  virtual void TextChanged();
  // The focus arrives / leaves: default fires OnEnter / OnExit.
  virtual void DoEnter();
  virtual void DoExit();
  // Normalises a text before it is stored (masked edits); default as is.
  virtual std::string NormaliseText(const std::string& text) const { return text; }
  // Stores a text without any event but Notify and TextChanged.
  void StoreText(const std::string& text);

 private:
  friend class Form;
  void Attach(Control* parent);
  void Detach();

  Form* form_;
  Control* parent_ = nullptr;
  std::string name_;
  std::vector<Control*> children_;
  std::vector<ControlObserver*> observers_;

  bool enabled_ = true;
  bool visible_ = true;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  Color color_ = clBtnFace;
  Font font_;
  int left_ = 0, top_ = 0, width_ = 100, height_ = 25;
  Align align_ = alNone;
  int tabOrder_ = 0;
  bool tabStop_ = false;
  bool readOnly_ = false;
  int maxLength_ = 0;
  BorderStyle borderStyle_ = bsNone;
  bool realigning_ = false;
  bool adopted_ = false;  // observers hear about it once the form adopted it
  PopupMenu* popup_ = nullptr;
};

}  // namespace platform::ui
