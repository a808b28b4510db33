/*
 * Draws the program's pictures on a transparent 48-pixel grid: a rounded gradient tile, a white
 * glyph on its upper part and a bold label below it. CategoryIcon picks the tile colour, glyph and
 * label from the catalogue table by icon index, FormatIcon draws a page with a play mark, and
 * ProgramIconImage scales the same tile, glyph and label to any size. ThemeIcon asks the current
 * icon theme first and draws a symbol tile only when the theme has no such name, so
 * InstallIconTheme has to run before the first ThemeIcon call. PaintEmptyListPicture draws into
 * the caller's painter and hands its state back unchanged.
 */
#include "app/AppIcons.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace appicons {

namespace {

// One glyph kind per picture; DrawGlyph has a case for each of the four.
enum TGlyph { gNote, gFilm, gDevice, gScreen };

// One catalogue entry. Only the entries shown in the table get a colour and a label; any other
// index gets the neutral tile.
struct TCategoryPicture {
  // Compared with CategoryIcon's argument. The search does not stop at a match, so if two entries
  // share an index, the later one wins.
  int IconIndex;
  // UTF-8 text. A label longer than 4 characters is drawn in the smaller font.
  const char* Label;
  // Packed as 0xRRGGBB with no alpha byte. QColor(QRgb) ignores the top byte, so the tile comes
  // out opaque.
  unsigned Colour;  // 0xRRGGBB
  TGlyph Glyph;
};

// clang-format off
constexpr TCategoryPicture kCategoryPictures[] = {
  { 1, "音频",   0x1e88e5, gNote   },
  {49, "WMA",    0x5e35b1, gNote   },
  {52, "MP3",    0x00897b, gNote   },
  {50, "WAV",    0x3949ab, gNote   },
  {40, "视频",   0x6d4c41, gFilm   },
  {10, "MP4",    0xe53935, gFilm   },
  { 2, "HD",     0xd81b60, gScreen },
  { 3, "iPod",   0x546e7a, gDevice },
  { 4, "iPhone", 0x37474f, gDevice },
  {18, "MPG",    0xf4511e, gFilm   },
  {19, "SWF",    0xc62828, gFilm   },
  {13, "AVI",    0x43a047, gFilm   },
  {14, "MKV",    0x7cb342, gFilm   },
  {39, "RMVB",   0x0277bd, gFilm   },
  {48, "VCD",    0xfb8c00, gFilm   },
  {47, "MOV",    0x8e24aa, gFilm   },
  {45, "H264",   0x00838f, gFilm   },
  {41, "手机",   0x2e7d32, gDevice },
  {42, "平板",   0x455a64, gDevice },
  {43, "电视",   0x4527a0, gScreen },
};
// clang-format on

constexpr int kSide = 48;

void DrawTile(QPainter& p, const QColor& colour) {
  QLinearGradient fill(0, 0, 0, kSide);
  fill.setColorAt(0, colour.lighter(135));
  fill.setColorAt(1, colour.darker(115));
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(1.5, 1.5, kSide - 3, kSide - 3), 8, 8);
}

// Glyphs stay between y 4 and y 27, which leaves rows 28 to 45 for DrawLabel. Pen and brush are
// both white at alpha 230, and the outline glyphs clear the brush before drawing.
void DrawGlyph(QPainter& p, TGlyph glyph) {
  p.setPen(QPen(QColor(255, 255, 255, 230), 2));
  p.setBrush(QColor(255, 255, 255, 230));
  switch (glyph) {
    // Two filled heads, a stem rising from the right edge of each, and a beam joining the stem
    // tops.
    case gNote: {
      p.drawEllipse(QRectF(12, 19, 8, 6));
      p.drawEllipse(QRectF(26, 17, 8, 6));
      p.drawLine(QPointF(19.5, 22), QPointF(19.5, 7));
      p.drawLine(QPointF(33.5, 20), QPointF(33.5, 5));
      p.drawLine(QPointF(19.5, 7), QPointF(33.5, 5));
      break;
    }
    // An outlined frame with five filled holes along the top and bottom edges, 6 pixels apart: x =
    // 11, 17, 23, 29, 35. The brush is set back so the holes are filled.
    case gFilm: {
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(9, 6, 30, 19));
      p.setBrush(QColor(255, 255, 255, 230));
      for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(11 + i * 6, 7.5, 2, 2));
        p.drawRect(QRectF(11 + i * 6, 21.5, 2, 2));
      }
      break;
    }
    case gDevice: {
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(17, 4, 14, 23), 3, 3);
      p.drawLine(QPointF(22, 24), QPointF(26, 24));
      break;
    }
    case gScreen: {
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(9, 5, 30, 18));
      p.drawLine(QPointF(24, 23), QPointF(24, 26));
      p.drawLine(QPointF(17, 26.5), QPointF(31, 26.5));
      break;
    }
  }
}

// QString::size counts UTF-16 units. "iPhone" (6) is drawn at 10 px, and "RMVB" (4) at 12 px.
void DrawLabel(QPainter& p, const QString& label) {
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(label.size() > 4 ? 10 : 12);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(2, 28, kSide - 4, 17), Qt::AlignCenter, label);
}

// Transparent, so the corners outside the rounded tile stay see-through.
QPixmap NewCanvas() {
  QPixmap pm(kSide, kSide);
  pm.fill(Qt::transparent);
  return pm;
}

QIcon DrawnSymbol(QChar symbol) {
  QPixmap pm = NewCanvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  DrawTile(p, QColor(0x607d8b));
  QFont font = p.font();
  font.setPixelSize(28);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString(symbol));
  return QIcon(pm);
}

}  // namespace

// The theme is replaced only when none is set or it is the bare "hicolor" base, so a desktop's own
// theme stays in use. The fallback name still answers names that theme lacks.
void InstallIconTheme() {
  // Outside a desktop session Qt knows no theme name; Adwaita is what the package list installs.
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon ThemeIcon(const char* name, QChar fallback) {
  QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
  // fromTheme gives a null icon when neither the theme nor the fallback theme has the name.
  return icon.isNull() ? DrawnSymbol(fallback) : icon;
}

QIcon CategoryIcon(int iconIndex) {
  const TCategoryPicture* picture = nullptr;
  for (const auto& c : kCategoryPictures)
    if (c.IconIndex == iconIndex) picture = &c;
  QPixmap pm = NewCanvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // An index outside the table gets a grey film tile with no label.
  if (!picture) {
    DrawTile(p, QColor(0x9e9e9e));
    DrawGlyph(p, gFilm);
    return QIcon(pm);
  }
  DrawTile(p, QColor(static_cast<QRgb>(picture->Colour)));
  DrawGlyph(p, picture->Glyph);
  DrawLabel(p, QString::fromUtf8(picture->Label));
  return QIcon(pm);
}

// Even indices are blue and odd ones green. In C++, -1 % 2 is -1, so negative odd indices are
// green too.
QIcon FormatIcon(int imageIndex) {
  QColor colour = imageIndex % 2 == 0 ? QColor(0x1976d2) : QColor(0x388e3c);
  QPixmap pm = NewCanvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A page with a folded corner and a play mark.
  QPainterPath page;
  // Page outline running clockwise from the top left, with the top-right corner cut from (30,3) to
  // (39,12).
  page.moveTo(10, 3);
  page.lineTo(30, 3);
  page.lineTo(39, 12);
  page.lineTo(39, 45);
  page.lineTo(10, 45);
  page.closeSubpath();
  QLinearGradient fill(0, 0, 0, kSide);
  fill.setColorAt(0, colour.lighter(160));
  fill.setColorAt(1, colour.lighter(115));
  p.setPen(QPen(colour.darker(130), 1.5));
  p.setBrush(fill);
  p.drawPath(page);
  p.setBrush(colour.darker(110));
  // The folded triangle is drawn over the cut corner in a darker fill with the same pen.
  QPainterPath fold;
  fold.moveTo(30, 3);
  fold.lineTo(30, 12);
  fold.lineTo(39, 12);
  fold.closeSubpath();
  p.drawPath(fold);
  // The play triangle has no outline.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPolygonF play;
  play << QPointF(19, 19) << QPointF(32, 27) << QPointF(19, 35);
  p.drawPolygon(play);
  return QIcon(pm);
}

void PaintEmptyListPicture(QPainter& p, const QRect& area, const QPalette& palette) {
  // Saved here and restored at the end, so the caller's pen, brush, font and render hints come
  // back unchanged.
  p.save();
  p.fillRect(area, palette.color(QPalette::Base));
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QRectF frame = QRectF(area).adjusted(8, 8, -8, -8);
  p.setPen(QPen(palette.color(QPalette::Mid), 2, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, 12, 12);

  QIcon media = ThemeIcon("video-x-generic", QChar(0x25B6));
  int side = 96;
  // The icon sits centred above the middle and the text below it. For area (0,0,800,600): middle
  // is 300, the icon is at (352,198) with side 96, line1 starts at y 306, and line2 at
  // line1.bottom() + 6 = 339.
  int middle = area.top() + area.height() / 2;
  QRect iconRect(area.left() + (area.width() - side) / 2, middle - side - 6, side, side);
  media.paint(&p, iconRect);

  QFont big = p.font();
  big.setPixelSize(18);
  big.setBold(true);
  p.setFont(big);
  p.setPen(palette.color(QPalette::Text));
  QRect line1(area.left(), middle + 6, area.width(), 28);
  p.drawText(line1, Qt::AlignCenter,
             QString::fromUtf8("点击“添加”按钮，添加需要转换的音频或视频文件"));
  QFont small = p.font();
  small.setPixelSize(13);
  small.setBold(false);
  p.setFont(small);
  QColor faint = palette.color(QPalette::Text);
  // The second line uses the text colour at alpha 170 out of 255.
  faint.setAlpha(170);
  p.setPen(faint);
  QRect line2(area.left(), line1.bottom() + 6, area.width(), 22);
  p.drawText(line2, Qt::AlignCenter,
             QString::fromUtf8("可以添加一个文件、多个文件或整个目录，支持常见的音视频格式"));
  p.restore();
}

QImage ProgramIconImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Drawn on the 48-pixel grid of the other pictures, at any size.
  p.scale(side / double(kSide), side / double(kSide));
  DrawTile(p, QColor(0x1e88e5));
  DrawGlyph(p, gNote);
  DrawLabel(p, QStringLiteral("FLAC"));
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Adds one pixmap per size, so QIcon can pick the closest one for each use.
  for (int side : kProgramIconSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(side)));
  return icon;
}

}  // namespace appicons
