/*
 * Converts the platform's colours, fonts, texts and character positions to their Qt forms, and
 * applies a background colour to a widget. Apart from ApplyBackground, which changes the widget it
 * is given, the functions keep no state and return new values.
 */
#include "frontends/qt/Palette.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

namespace frontends::qt {

using namespace platform::ui;

QColor ToQColor(Color color) {
  switch (color) {
    case clDefault: return {};
    case clWindow:
    case clWhite: return QColor(0xFF, 0xFF, 0xFF);
    case clBtnFace: return QColor(0xF0, 0xF0, 0xF0);
    case clInfoBk: return QColor(0xFF, 0xFF, 0xE1);
    case clInactiveBorder: return QColor(0xD4, 0xD0, 0xC8);
    case clBlack: return QColor(0, 0, 0);
  }
  return {};
}

QFont ToQFont(const Font& font) {
  // The screens were laid out for a narrow 8-point face: a condensed sans
  // keeps captions and values inside their designed widths.
  QFont f;
  f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                 QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")});
  // A size of zero or less falls back to 8 points.
  f.setPointSize(font.size > 0 ? font.size : 8);
  f.setBold(font.bold);
  return f;
}

QFont FitFont(const QFont& font, const QString& text, int width) {
  const int needed = QFontMetrics(font).horizontalAdvance(text);
  if (needed <= width || width <= 0) return font;
  QFont small = font;
  const qreal size = small.pointSizeF() > 0 ? small.pointSizeF() : 8.0;
  // Scales the size by the ratio of room to need: 8 points, width 80 and needed 100 give 6.4.
  // Width 50 would give 4, which is raised to 5.
  small.setPointSizeF(std::max(5.0, size * width / needed));
  return small;
}

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

namespace {

// A valid surrogate pair takes two units; a lone surrogate counts as one, so the callers' loops
// still move forward.
int UnitsAt(const QString& text, qsizetype i) {
  return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

}  // namespace

// For "a", a surrogate pair and "b", character 2 is Qt index 3. A count past the end gives the
// text's length, a negative one gives 0.
int Utf16Index(const QString& text, int chars) {
  qsizetype i = 0;
  for (; chars > 0 && i < text.size(); --chars) i += UnitsAt(text, i);
  return static_cast<int>(i);
}

// An index inside a surrogate pair counts the whole pair: in the same text both 2 and 3 give 2.
int CharIndex(const QString& text, int utf16) {
  int chars = 0;
  for (qsizetype i = 0; i < utf16 && i < text.size(); ++chars) i += UnitsAt(text, i);
  return chars;
}

void ApplyBackground(QWidget& widget, Color color, bool textBase) {
  QColor c = ToQColor(color);
  if (!c.isValid()) return;
  QPalette pal = widget.palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, textBase ? QPalette::Base : QPalette::Window, c);
    if (!textBase) pal.setColor(group, QPalette::Button, c);
  }
  widget.setPalette(pal);
  // Qt child widgets do not fill their own background by default, so the Window colour would not
  // show without this.
  if (!textBase) widget.setAutoFillBackground(true);
}

}  // namespace frontends::qt
