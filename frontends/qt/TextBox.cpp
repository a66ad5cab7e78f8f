/*
 * Keeps a QLineEdit in step with an edit control of the model. Mouse and menu actions become
 * UserInput::Select or UserInput::Key calls that go through the window's Deliver, and Refresh
 * writes the model's text, selection and state back into the widget. The model counts characters
 * while Qt counts UTF-16 units, so positions are converted in both directions. During a drag,
 * anchor_ links the press to the moves that follow it.
 */
#include "frontends/qt/TextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/Edit.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::KeyStroke;
using platform::ui::Property;

TextBox::TextBox(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QLineEdit(parent), ControlView(window, control, *this) {
  // A click must not take Qt's focus by itself: focus follows the model after an input is
  // delivered.
  setFocusPolicy(Qt::NoFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setDragEnabled(false);
  setAcceptDrops(false);
  RefreshAll();
  ShowSelection();
}

platform::ui::Edit* TextBox::EditControl() const { return dynamic_cast<platform::ui::Edit*>(control_); }

// Needs a non-null control_; Refresh checks that before it gets here.
QString TextBox::ShownText() const {
  if (auto* edit = EditControl()) return ToQString(edit->ShownText());
  return ToQString(control_->Text());
}

void TextBox::ShowText() {
  const QString shown = ShownText();
  // setText moves the cursor to the end and drops the selection, so it runs only on a real change
  // and ShowSelection follows it.
  if (shown != text()) setText(shown);
  ShowSelection();
}

void TextBox::ShowSelection() {
  auto* edit = control_ ? EditControl() : nullptr;
  if (!edit) return;
  const QString t = text();
  const int anchor = Utf16Index(t, edit->Selection().anchor);
  const int caret = Utf16Index(t, edit->Selection().caret);
  if (anchor == caret) {
    if (hasSelectedText()) deselect();
    setCursorPosition(caret);
  } else {
    // A negative length selects backwards: anchor 5 and caret 2 give setSelection(5, -3), with the
    // cursor at 2.
    setSelection(anchor, caret - anchor);  // the caret ends at anchor + length
  }
}

void TextBox::ShowEnabled() {
  // Grey text and no caret, but still a live widget: the mouse selects in
  // a disabled box too.
  const bool enabled = control_->Enabled();
  // Colours come from the application's palette, not the widget's own, so that enabling the box
  // again restores the normal text colour.
  const QPalette standard = QApplication::palette(this);
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive})
    pal.setColor(group, QPalette::Text, standard.color(enabled ? group : QPalette::Disabled, QPalette::Text));
  setPalette(pal);
  setReadOnly(!enabled || control_->ReadOnly());
}

void TextBox::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Text:
    case Property::Caption:
    case Property::EditMask: ShowText(); break;
    case Property::Selection: ShowSelection(); break;
    case Property::Enabled:
    case Property::ReadOnly: ShowEnabled(); break;
    case Property::BorderStyle: setFrame(control_->GetBorderStyle() != platform::ui::bsNone); break;
    default: ControlView::Refresh(property);
  }
}

bool TextBox::event(QEvent* e) {
  // Input taken here never reaches QLineEdit, whose own editing would let the widget's text drift
  // from the model's.
  if (InterceptInput(*e)) return true;
  return QLineEdit::event(e);
}

// Qt drops the selection of a box that loses its focus; the model keeps it.
void TextBox::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  ShowSelection();
}

void TextBox::focusOutEvent(QFocusEvent* e) {
  // The base handler must run first, since it is what drops the selection being restored.
  QLineEdit::focusOutEvent(e);
  ShowSelection();
}

int TextBox::CharAt(const QPoint& point) {
  const int at = CharIndex(text(), cursorPositionAt(point));
  // A masked box shows its empty positions as blanks: a click past what
  // was typed puts the caret right after it, where typing goes on, rather
  // than behind blanks that look like empty space.
  auto* masked = dynamic_cast<platform::ui::MaskEdit*>(control_);
  if (!masked || masked->Mask().Empty()) return at;
  const std::u32string shown = platform::ui::DecodeUtf8(masked->ShownText());
  const char32_t blank = static_cast<unsigned char>(masked->Mask().BlankChar());
  // With blank '_' and '/' as a literal, "12/__/____" gives typedEnd 2: a click at 7 lands at 2, a
  // click at 1 stays at 1. With nothing typed, the caret goes to 0.
  int typedEnd = 0;
  for (int i = 0; i < static_cast<int>(shown.size()); ++i)
    if (!masked->Mask().IsLiteral(i) && shown[static_cast<std::size_t>(i)] != blank) typedEnd = i + 1;
  return std::min(at, typedEnd);
}

void TextBox::SelectFromMouse(int start, int length) {
  // The lambda uses this copy; control_ itself is read again after Deliver, because the action may
  // have cleared it.
  platform::ui::Control* c = control_;
  if (!c) return;
  window_.Deliver([c, start, length] { return platform::ui::UserInput::Select(*c, start, length); });
  // A disabled box never holds the focus: the window remembers whose
  // selection Ctrl+C copies.
  if (control_ && !control_->Enabled()) window_.HoldSelection(control_);
}

void TextBox::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (!control_ || e->button() != Qt::LeftButton) return;
  anchor_ = CharAt(e->position().toPoint());
  SelectFromMouse(anchor_, 0);
}

void TextBox::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  auto* edit = control_ ? EditControl() : nullptr;
  // anchor_ is negative when no press began the drag here, and after a double click.
  if (!edit || anchor_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
  const int at = CharAt(e->position().toPoint());
  // Moves that stay on the same character deliver nothing, so an input runs only when the
  // selection would change.
  if (edit->Selection() == platform::ui::TextSelection{anchor_, at}) return;
  SelectFromMouse(anchor_, at - anchor_);
}

void TextBox::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton) anchor_ = -1;
}

void TextBox::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  if (!control_ || e->button() != Qt::LeftButton) return;
  // Ends the drag, so that moving the mouse before the second release does not shrink the full
  // selection.
  anchor_ = -1;
  SelectFromMouse(0, CharIndex(text(), static_cast<int>(text().size())));
}

void TextBox::RunStep(const KeyStroke& stroke) {
  platform::ui::Control* c = control_;
  if (!c) return;
  window_.Deliver([c, stroke] { return platform::ui::UserInput::Key(*c, stroke); });
  if (control_ && !control_->Enabled()) window_.HoldSelection(control_);
}

QPoint TextBox::PopupAnchor() const {
  const QRect caret = inputMethodQuery(Qt::ImCursorRectangle).toRect();
  if (!caret.isValid()) return ControlView::PopupAnchor();
  // Clamped to the box's last pixel row, so the menu never opens below the box's own edge.
  return mapToGlobal(QPoint(caret.left(), std::min(caret.bottom(), height() - 1)));
}

void TextBox::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  if (ShowPopupMenu(e->globalPos())) return;  // the box's own menu, when it has one
  auto* edit = control_ ? EditControl() : nullptr;
  if (!edit) return;
  const bool editable = control_->Enabled() && !control_->ReadOnly();
  // Copying depends on the selection alone, so it is offered in disabled and read-only boxes too.
  const bool selected = edit->SelLength() > 0;
  auto ctrl = [](char32_t letter) {
    KeyStroke s = KeyStroke::Char(letter);
    s.shift.ctrl = true;
    return s;
  };
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("editMenu"));
  struct Step {
    const char* caption;
    bool enabled;
    char32_t letter;
  };
  const Step steps[] = {
      {"Desfazer", editable, U'z'},
      {"Recortar", editable && selected, U'x'},
      {"Copiar", selected, U'c'},
      {"Colar", editable && !QGuiApplication::clipboard()->text().isEmpty(), U'v'},
      {"Selecionar tudo", !text().isEmpty(), U'a'},
  };
  const Step* picked = nullptr;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (i == 1 || i == 4) menu.addSeparator();
    QAction* action = menu.addAction(QString::fromUtf8(steps[i].caption));
    action->setEnabled(steps[i].enabled);
    const Step* step = &steps[i];
    // The choice is only noted here and runs once exec has returned, so the input is delivered
    // after the menu's own event loop has ended. Dismissing the menu leaves picked null and
    // nothing runs.
    connect(action, &QAction::triggered, &menu, [&picked, step] { picked = step; });
  }
  menu.exec(e->globalPos());
  if (picked) RunStep(ctrl(picked->letter));
}

void TextBox::RegisterView(ViewRegistry& registry) { registry.Add("TEdit", MakeView<TextBox>); }

}  // namespace frontends::qt
