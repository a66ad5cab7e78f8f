#include "frontends/qt/TextBox.h"

#include <QMouseEvent>

#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/Edit.h"
#include "platform/ui/MaskEdit.h"

namespace frontends::qt {

using platform::ui::Property;

TextBox::TextBox(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QLineEdit(parent), ControlView(window, control, *this) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setDragEnabled(false);
  RefreshAll();
}

QString TextBox::ShownText() const {
  if (auto* m = dynamic_cast<platform::ui::MaskEdit*>(control_); m && !m->Mask().Empty())
    return ToQString(m->EditText());
  return ToQString(control_->Text());
}

void TextBox::PlaceCaret() {
  if (!control_) return;
  auto* edit = dynamic_cast<platform::ui::Edit*>(control_);
  if (focused_ && edit && edit->AllSelected() && !text().isEmpty()) {
    selectAll();
    return;
  }
  int pos = static_cast<int>(text().size());
  if (auto* m = dynamic_cast<platform::ui::MaskEdit*>(control_); m && !m->Mask().Empty()) {
    const QChar blank = QChar::fromLatin1(m->Mask().BlankChar());
    for (int i = 0; i < text().size(); ++i) {
      if (!m->Mask().IsLiteral(i) && text().at(i) == blank) {
        pos = i;
        break;
      }
    }
  }
  deselect();
  setCursorPosition(pos);
}

void TextBox::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Text:
    case Property::Caption:
    case Property::EditMask: {
      QString shown = ShownText();
      if (shown != text()) setText(shown);
      PlaceCaret();
      break;
    }
    case Property::ReadOnly:
      setReadOnly(control_->ReadOnly());
      break;
    case Property::BorderStyle:
      setFrame(control_->GetBorderStyle() != platform::ui::bsNone);
      break;
    default:
      ControlView::Refresh(property);
  }
}

void TextBox::FocusChanged(bool focused) {
  focused_ = focused;
  if (control_) PlaceCaret();
}

bool TextBox::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QLineEdit::event(e);
}

void TextBox::mousePressEvent(QMouseEvent* e) {
  e->accept();
  RouteFocusFromMouse();
}

void TextBox::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
void TextBox::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void TextBox::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void TextBox::RegisterView(ViewRegistry& registry) { registry.Add("TEdit", MakeView<TextBox>); }

}  // namespace frontends::qt
