#pragma once
// The platform's named colours and fonts as Qt sees them:
// clInfoBk #FFFFE1, clInactiveBorder #D4D0C8, clBtnFace #F0F0F0,
// clWindow and clWhite white, clBlack black.

#include <QColor>
#include <QFont>
#include <QString>

#include "platform/ui/UiTypes.h"

class QWidget;

namespace frontends::qt {

// clDefault gives an invalid QColor (keep the style's colour).
QColor ToQColor(platform::ui::Color color);
QFont ToQFont(const platform::ui::Font& font);
// The font to draw text in a box `width` wide: the same font when the text
// fits, else one small enough that it does (not below 5 points), so that a
// value or caption is never cut.
QFont FitFont(const QFont& font, const QString& text, int width);
QString ToQString(const std::string& utf8);
std::string FromQString(const QString& text);
// The platform counts positions in a text in characters (code points), Qt
// in UTF-16 units: the Qt index of character `chars` of text, and back.
int Utf16Index(const QString& text, int chars);
int CharIndex(const QString& text, int utf16);

// Paints the widget's background (and, for text boxes, its base) in the
// colour, in every colour group so a disabled box keeps it.
void ApplyBackground(QWidget& widget, platform::ui::Color color, bool textBase);

}  // namespace frontends::qt
