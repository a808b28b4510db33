/*
 * Holds four built-in skins as rows of packed 0xRRGGBB colours and turns the chosen row into a
 * QPalette (PaletteOf) and a Qt style sheet (StyleSheetOf). ApplySkin switches the application to
 * the Fusion style and installs both. SkinInks lists every text colour a skin paints beside the
 * background it sits on, and ContrastRatio measures such a pair by relative luminance, so each
 * skin's legibility can be checked. SkinIndexFromText, SkinInks and ApplySkin all treat an index
 * outside the table as skin 0, so a stale or damaged setting still yields a valid skin.
 */
#include "app/Skins.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace app {

namespace {

// Text and background of a toolbar button in one state.
struct TInk {
  // Both are packed 0xRRGGBB values, turned into colours by Rgb like every other colour in a skin.
  unsigned Text, Background;
};

// One row of kSkins: the initialisers fill the fields in declaration order, so moving or inserting
// a field shifts the meaning of every value in every row. Name is UTF-8 and reaches the user
// through SkinNames.
struct TSkin {
  const char* Name;
  // The palette: every window's controls.
  unsigned Window, WindowText, Base, AlternateBase, Text, Button, ButtonText, Highlight,
      HighlightedText, Disabled, Link;
  // Group titles, and the caption of a chosen radio button or ticked check box.
  unsigned Title, Chosen;
  // The toolbar (a gradient from top to bottom) and the menu bar.
  unsigned BarTop, BarBottom, BarBorder, MenuBar;
  // Toolbar buttons; the normal and disabled ones lie on the bar itself.
  unsigned BarText, BarDisabledText;
  // The three button states StyleSheetOf gives their own rule, each with a border drawn from its
  // background darkened by a quarter.
  TInk Hover, Pressed, Checked;
};

// Every text colour stands at least 4.5:1 against what lies behind it (checked by the tests).
// clang-format off
constexpr TSkin kSkins[] = {
  {"经典浅色",
   0xf0f0f0, 0x1f1f1f, 0xffffff, 0xf5f5f5, 0x1f1f1f, 0xe9e9e9, 0x1f1f1f, 0x1a6fc9, 0xffffff, 0x646464, 0x1a5fb4,
   0x23466e, 0x0d47a1,
   0xfdfdfd, 0xe4e8ee, 0xc8ccd2, 0xf0f0f0,
   0x1f1f1f, 0x646464, {0x1f1f1f, 0xd6e6f8}, {0x1f1f1f, 0xb9d3f0}, {0x1f1f1f, 0xc7dcf4}},
  {"深邃黑色",
   0x2b2d31, 0xe6e6e6, 0x1e1f22, 0x26282c, 0xe6e6e6, 0x3a3d42, 0xe6e6e6, 0x1b5fc0, 0xffffff, 0xa8abb0, 0x8ab4f8,
   0x8ab4f8, 0x8ab4f8,
   0x232428, 0x232428, 0x111214, 0x232428,
   0xe6e6e6, 0xa8abb0, {0xffffff, 0x3d4f6b}, {0xffffff, 0x1b5fc0}, {0xffffff, 0x2c4a78}},
  {"商务蓝色",
   0xdfeaf7, 0x10243e, 0xffffff, 0xeef4fb, 0x10243e, 0xc9dcf2, 0x10243e, 0x1565c0, 0xffffff, 0x4c5e73, 0x0d47a1,
   0x0d47a1, 0x0d47a1,
   0x174f8f, 0x0f3563, 0x0a2444, 0xcfe0f4,
   0xffffff, 0xb4cce8, {0x10243e, 0xdfeaf7}, {0x10243e, 0xb9d3f0}, {0x10243e, 0xc9dcf2}},
  {"清新绿色",
   0xe8f3ea, 0x17301d, 0xffffff, 0xf1f8f2, 0x17301d, 0xcfe6d3, 0x17301d, 0x2e7d32, 0xffffff, 0x4f5f52, 0x1b5e20,
   0x1b5e20, 0x1b5e20,
   0xf7fbf7, 0xcfe6d3, 0x9cc5a3, 0xe8f3ea,
   0x17301d, 0x4f5f52, {0x17301d, 0xb8dcbf}, {0x17301d, 0xa5d0ad}, {0x17301d, 0xb0d6b7}},
};
// clang-format on

QColor Rgb(unsigned v) {
  // The QRgb constructor ignores the top byte, so a value such as 0x1f1f1f gives an opaque colour.
  return QColor(static_cast<QRgb>(v));
}

// name() gives the "#rrggbb" form, which the style sheet text takes as a colour.
QString Hex(unsigned v) {
  return Rgb(v).name();
}

// setColor without a group sets the role in every colour group; the loops after it then override
// only the Disabled and Inactive groups. Tooltips reuse the text-box colours, and placeholder text
// uses the disabled grey.
QPalette PaletteOf(const TSkin& s) {
  QPalette p;
  p.setColor(QPalette::Window, Rgb(s.Window));
  p.setColor(QPalette::WindowText, Rgb(s.WindowText));
  p.setColor(QPalette::Base, Rgb(s.Base));
  p.setColor(QPalette::AlternateBase, Rgb(s.AlternateBase));
  p.setColor(QPalette::Text, Rgb(s.Text));
  p.setColor(QPalette::Button, Rgb(s.Button));
  p.setColor(QPalette::ButtonText, Rgb(s.ButtonText));
  p.setColor(QPalette::Highlight, Rgb(s.Highlight));
  p.setColor(QPalette::HighlightedText, Rgb(s.HighlightedText));
  p.setColor(QPalette::ToolTipBase, Rgb(s.Base));
  p.setColor(QPalette::ToolTipText, Rgb(s.Text));
  p.setColor(QPalette::PlaceholderText, Rgb(s.Disabled));
  p.setColor(QPalette::Link, Rgb(s.Link));
  // Fusion draws frames and bevels from these four shades, so they are derived from the button
  // colour: lighter(130) raises brightness by 30%, darker(160) divides it by 1.6.
  p.setColor(QPalette::Light, Rgb(s.Button).lighter(130));
  p.setColor(QPalette::Midlight, Rgb(s.Button).lighter(110));
  p.setColor(QPalette::Mid, Rgb(s.Button).darker(130));
  p.setColor(QPalette::Dark, Rgb(s.Button).darker(160));
  // Only the Disabled group is touched here, so enabled text keeps the colours set above.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, Rgb(s.Disabled));
  // A selection keeps its colours when the window loses the focus.
  for (auto group : {QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Highlight, Rgb(s.Highlight));
    p.setColor(group, QPalette::HighlightedText, Rgb(s.HighlightedText));
  }
  return p;
}

// Rules of equal specificity are resolved by order, with the later one winning, so the sequence of
// appends below decides which colours a control shows when several states match at once.
QString StyleSheetOf(const TSkin& s) {
  QString sheet;
  // The list-style popups honour the combo boxes' number of visible entries.
  sheet += "QComboBox { combobox-popup: 0; }\n";
  // The gradient runs from y1:0 to y2:1, so %1 (BarTop) paints the top edge and %2 (BarBottom) the
  // bottom edge.
  sheet += QStringLiteral(
               "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, "
               "stop:1 %2); border-bottom: 1px solid %3; spacing: 2px; }\n")
               .arg(Hex(s.BarTop), Hex(s.BarBottom), Hex(s.BarBorder));
  sheet += QStringLiteral(
               "QToolBar QToolButton { color: %1; background: transparent; border: 1px solid "
               "transparent; border-radius: 3px; padding: 2px 4px; }\n")
               .arg(Hex(s.BarText));
  // The border of each state is its background darkened by 125, that is, brightness divided by
  // 1.25.
  auto state = [&](const char* pseudo, const TInk& ink) {
    sheet +=
        QStringLiteral("QToolBar QToolButton:%1 { color: %2; background: %3; border-color: %4; }\n")
            .arg(QString::fromLatin1(pseudo), Hex(ink.Text), Hex(ink.Background),
                 Rgb(ink.Background).darker(125).name());
  };
  // Hover comes first, so a checked button under the mouse shows the checked colours, and a
  // pressed one shows the pressed colours over both.
  state("hover", s.Hover);
  state("checked", s.Checked);
  state("pressed", s.Pressed);
  // Placed after the state rules so that a disabled button stays transparent even if another state
  // also matches.
  sheet += QStringLiteral(
               "QToolBar QToolButton:disabled { color: %1; background: transparent; "
               "border-color: transparent; }\n")
               .arg(Hex(s.BarDisabledText));
  sheet += QStringLiteral("QMenuBar { background: %1; color: %2; }\n")
               .arg(Hex(s.MenuBar), Hex(s.WindowText));
  sheet += QStringLiteral("QMenuBar::item:selected { background: %1; color: %2; }\n")
               .arg(Hex(s.Highlight), Hex(s.HighlightedText));
  // The border shade is taken from the button colour, so it follows the skin. margin-top reserves
  // room for the title, which the next rule places in that margin.
  sheet += QStringLiteral(
               "QGroupBox { font-weight: bold; border: 1px solid %1; border-radius: 4px; "
               "margin-top: 10px; padding-top: 4px; }\n")
               .arg(Rgb(s.Button).darker(125).name());
  sheet += QStringLiteral(
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; "
               "color: %1; }\n")
               .arg(Hex(s.Title));
  // A chosen entry reads apart from the others by more than its small round mark.
  sheet +=
      QStringLiteral("QRadioButton:checked, QCheckBox:checked { color: %1; font-weight: bold; }\n")
          .arg(Hex(s.Chosen));
  // Placed after the checked rule, so a disabled ticked entry takes the disabled colour; the bold
  // weight of the checked rule still applies to it.
  sheet += QStringLiteral("QRadioButton:disabled, QCheckBox:disabled { color: %1; }\n")
               .arg(Hex(s.Disabled));
  return sheet;
}

}  // namespace

// The length of the table, so adding a row needs no other change.
int SkinCount() {
  return static_cast<int>(std::size(kSkins));
}

QStringList SkinNames() {
  QStringList names;
  // Names are listed in table order, so position i in the list is skin index i.
  for (const auto& s : kSkins) names << QString::fromUtf8(s.Name);
  return names;
}

// Accepts plain decimal digits only, and the whole text must be consumed. For example "2" gives 2;
// "2 " stops before the space and gives 0; "-1" parses but is below 0 and gives 0; "" and "+1"
// fail to parse and give 0; a number too big for int fails with result_out_of_range and gives 0.
int SkinIndexFromText(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 0 || value >= SkinCount()) return 0;
  return value;
}

// Toolbar text is checked against both ends of the gradient, because the text crosses the whole
// gradient. The hover, pressed and checked states are checked against their own backgrounds.
std::vector<TSkinInk> SkinInks(int index) {
  if (index < 0 || index >= SkinCount()) index = 0;
  const TSkin& s = kSkins[index];
  // clang-format off
  return {
    {"window text",         Rgb(s.WindowText),      Rgb(s.Window)},
    {"text box",            Rgb(s.Text),            Rgb(s.Base)},
    {"alternate row",       Rgb(s.Text),            Rgb(s.AlternateBase)},
    {"button",              Rgb(s.ButtonText),      Rgb(s.Button)},
    {"selection",           Rgb(s.HighlightedText), Rgb(s.Highlight)},
    {"disabled on window",  Rgb(s.Disabled),        Rgb(s.Window)},
    {"disabled on button",  Rgb(s.Disabled),        Rgb(s.Button)},
    {"disabled in box",     Rgb(s.Disabled),        Rgb(s.Base)},
    {"link",                Rgb(s.Link),            Rgb(s.Window)},
    {"group title",         Rgb(s.Title),           Rgb(s.Window)},
    {"chosen entry",        Rgb(s.Chosen),          Rgb(s.Window)},
    {"menu bar",            Rgb(s.WindowText),      Rgb(s.MenuBar)},
    {"menu bar selected",   Rgb(s.HighlightedText), Rgb(s.Highlight)},
    {"toolbar normal top",  Rgb(s.BarText),         Rgb(s.BarTop)},
    {"toolbar normal foot", Rgb(s.BarText),         Rgb(s.BarBottom)},
    {"toolbar disabled top",  Rgb(s.BarDisabledText), Rgb(s.BarTop)},
    {"toolbar disabled foot", Rgb(s.BarDisabledText), Rgb(s.BarBottom)},
    {"toolbar hover",       Rgb(s.Hover.Text),      Rgb(s.Hover.Background)},
    {"toolbar pressed",     Rgb(s.Pressed.Text),    Rgb(s.Pressed.Background)},
    {"toolbar checked",     Rgb(s.Checked.Text),    Rgb(s.Checked.Background)},
  };
  // clang-format on
}

// Converts each colour to linear light, weights the channels into a luminance, then divides the
// lighter luminance plus 0.05 by the darker one plus 0.05. Black against white gives 1.05 / 0.05 =
// 21, a colour against itself gives 1, and swapping the arguments changes nothing.
double ContrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      // Undoes the sRGB curve for a channel in 0..1: small values are scaled linearly, the rest
      // follow the 2.4 power.
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The style is switched only when it is not already Fusion, so applying a skin again does not
// rebuild the style. The style is set before the palette, so the skin's palette is the last one
// applied, and the style sheet comes after both.
void ApplySkin(int index) {
  if (index < 0 || index >= SkinCount()) index = 0;
  const TSkin& skin = kSkins[index];
  if (QApplication::style()->name() != QLatin1String("fusion"))
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(PaletteOf(skin));
  qApp->setStyleSheet(StyleSheetOf(skin));
}

}  // namespace app
