// The built-in skins: a palette and a style sheet over the Fusion style, applied to the whole
// application. The stored skin setting is an index into this list.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace app {

int SkinCount();
QStringList SkinNames();
// The skin setting's text as an index: a decimal number naming a skin; anything else (not a
// number, out of range) is skin 0.
int SkinIndexFromText(const std::string& text);
// Applies skin `index` (0 for an index outside the list) to the application.
void ApplySkin(int index);

// One text colour of a skin with what lies behind it.
struct TSkinInk {
  const char* Where;
  QColor Text, Background;
};
// Every text-on-background pair skin `index` paints: the palette's roles and the toolbar's
// button states (normal, hover, pressed, disabled, checked).
std::vector<TSkinInk> SkinInks(int index);
// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace app
