/*
 * Paints the setup chooser's two brand pictures in code instead of loading bitmaps. BrandPicture
 * maps a bitmap id to one of two BrandArt records and draws it at the device's pixel size.
 * DrawBrandPicture lays down the gradient background, then the name and product text reading
 * upwards, then the record's emblem callback. Each position and size is a fraction of the
 * picture's width or height, so one drawing fits any size.
 */
#include "choice/choice_artwork.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "choice/res/choice_dialogs.h"

namespace k470 {
namespace {

// top and bottom are the background gradient's ends; line is the colour of the inset frame.
struct Palette {
  QColor top, bottom, line;
};

// Filled transparent, so any pixel left unpainted stays see-through.
QImage Canvas(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Text that reads from the bottom up, its baseline at x, centred on y.
void DrawUpwardText(QPainter& p, const QString& text, const QFont& font, QPointF at, const QColor& color) {
  p.save();
  p.setFont(font);
  p.setPen(color);
  p.translate(at);
  // After translate and rotate(-90), local x points up the screen; starting at -width/2 centres
  // the text on the anchor, e.g. a width of 100 spans from y+50 up to y-50.
  p.rotate(-90);
  const qreal width = QFontMetricsF(font).horizontalAdvance(text);
  p.drawText(QPointF(-width / 2, 0), text);
  p.restore();
}

QFont BrandFont(qreal pixels, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // The floor of 1 keeps the pixel size positive for tiny pictures, e.g. 0.25 of a width of 2
  // rounds to 1 rather than 0.
  font.setPixelSize(std::max(1, qRound(pixels)));
  font.setBold(bold);
  return font;
}

void DrawBackground(QPainter& p, QSizeF size, const Palette& colors) {
  // The gradient runs from the top left to a point 30% across the bottom, so it is mostly vertical
  // with a slight slant.
  QLinearGradient fill(0, 0, size.width() * 0.3, size.height());
  fill.setColorAt(0, colors.top);
  fill.setColorAt(1, colors.bottom);
  p.fillRect(QRectF(QPointF(0, 0), size), fill);
  // A soft band of light across the picture.
  QLinearGradient sheen(0, size.height() * 0.15, size.width(), size.height() * 0.45);
  sheen.setColorAt(0, QColor(255, 255, 255, 0));
  sheen.setColorAt(0.5, QColor(255, 255, 255, 40));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(QPointF(0, 0), size), sheen);
  p.setPen(QPen(colors.line, 1));
  p.setBrush(Qt::NoBrush);
  // Half-pixel coordinates put the 1-pixel pen on whole pixels, keeping the frame, 3 pixels in
  // from each edge, sharp under antialiasing.
  p.drawRect(QRectF(3.5, 3.5, size.width() - 7, size.height() - 7));
}

// The adapter with its antenna and radio waves, centred on x with its foot at y.
void DrawAdapter(QPainter& p, qreal x, qreal y, qreal scale, const QColor& waves) {
  p.save();
  p.translate(x, y);
  // The body and antenna below are in design units (body 52 wide, antenna tip 60 above the foot);
  // scale turns them into pixels.
  p.scale(scale, scale);
  QLinearGradient body(0, -30, 0, 0);
  body.setColorAt(0, QColor(0xf4, 0xf6, 0xf8));
  body.setColorAt(1, QColor(0xb8, 0xc0, 0xcc));
  p.setPen(QPen(QColor(0x30, 0x38, 0x48), 1.2));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(-26, -30, 52, 30), 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6c, 0xe0, 0x5a));
  p.drawEllipse(QPointF(17, -9), 3, 3);
  p.setBrush(QColor(0x30, 0x38, 0x48, 150));
  p.drawRoundedRect(QRectF(-18, -22, 24, 4), 2, 2);
  p.drawRoundedRect(QRectF(-18, -14, 16, 4), 2, 2);
  // Antenna.
  p.setPen(QPen(QColor(0x20, 0x20, 0x28), 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(14, -30), QPointF(14, -58));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x20, 0x28));
  p.drawEllipse(QPointF(14, -60), 3.5, 3.5);
  // Waves.
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    const qreal r = 10 + i * 8;
    QColor c = waves;
    // Alpha falls 255, 195, 135 for radii 10, 18, 26, so outer waves are fainter.
    c.setAlpha(255 - i * 60);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(14 - r, -60 - r, 2 * r, 2 * r);
    // Qt arc angles are in sixteenths of a degree: -40 to +40 degrees on the right of the antenna
    // tip, 140 to 220 on the left.
    p.drawArc(arc, -40 * 16, 80 * 16);
    p.drawArc(arc, 140 * 16, 80 * 16);
  }
  p.restore();
}

// The orbit the partner brand is named after: two tilted rings round a
// planet and its moon, in the lower part of the picture.
void DrawOrbit(QPainter& p, qreal w, qreal h) {
  const QPointF centre(w * 0.5, h * 0.8);
  p.save();
  p.translate(centre);
  // The rings are drawn before the planet, so the planet covers their middle.
  p.rotate(-25);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xf4, 0xd0, 0x3c), w * 0.025));
  p.drawEllipse(QPointF(0, 0), w * 0.36, w * 0.14);
  p.setPen(QPen(QColor(255, 255, 255, 150), w * 0.015));
  p.drawEllipse(QPointF(0, 0), w * 0.29, w * 0.22);
  p.restore();
  // The gradient's centre sits up and left of the disc so the planet looks lit from there.
  QRadialGradient planet(centre - QPointF(w * 0.05, w * 0.05), w * 0.16);
  planet.setColorAt(0, QColor(0xff, 0xff, 0xff));
  planet.setColorAt(1, QColor(0x9c, 0xd8, 0xc4));
  p.setPen(Qt::NoPen);
  p.setBrush(planet);
  p.drawEllipse(centre, w * 0.12, w * 0.12);
  p.setBrush(QColor(0xf4, 0xd0, 0x3c));
  // Drawn after restore, so the moon's offset is unrotated.
  p.drawEllipse(centre + QPointF(w * 0.31, -w * 0.14), w * 0.04, w * 0.04);
}

// The own brand's emblem: the adapter sending.
void DrawSendingAdapter(QPainter& p, qreal w, qreal h) {
  // Scale w/110 makes the 52-unit body about 47% of the width; its foot sits at 94% of the height.
  DrawAdapter(p, w * 0.5, h * 0.94, w / 110.0, QColor(0xf0, 0x90, 0x20));
}

// emblem gets the picture's width and height in pixels and draws with the painter untransformed.
struct BrandArt {
  Palette colors;
  const char* name;      // large, reading upwards
  const char* product;   // beside it, smaller
  QColor productColor;
  void (*emblem)(QPainter& p, qreal w, qreal h);
};

const BrandArt kOwnBrand{{QColor(0x0c, 0x2a, 0x5e), QColor(0x3a, 0x7e, 0xd0), QColor(255, 255, 255, 110)},
                         "Lumora",
                         "K470 Data",
                         QColor(0xdc, 0xe8, 0xf8),
                         DrawSendingAdapter};
const BrandArt kPartnerBrand{{QColor(0x08, 0x3c, 0x34), QColor(0x2a, 0x9a, 0x7c), QColor(255, 255, 255, 110)},
                             "Orbel",
                             "62 data",
                             QColor(0xd8, 0xf2, 0xea),
                             DrawOrbit};

QPixmap DrawBrandPicture(const BrandArt& art, QSize size) {
  QImage image = Canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qreal w = size.width(), h = size.height();
  DrawBackground(p, size, art.colors);
  // For a width of 160 the name is 40 pixels bold at x 69, the product 21 pixels at x 109, both
  // centred 32% down.
  DrawUpwardText(p, QString::fromUtf8(art.name), BrandFont(w * 0.25, true), QPointF(w * 0.43, h * 0.32), Qt::white);
  DrawUpwardText(p, QString::fromUtf8(art.product), BrandFont(w * 0.13, false), QPointF(w * 0.68, h * 0.32),
                 art.productColor);
  art.emblem(p, w, h);
  // Painting must end before the image is turned into a pixmap.
  p.end();
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap BrandPicture(uint32_t bitmapId, QSize size, qreal ratio) {
  // An empty size gives a null pixmap instead of a zero-sized image.
  if (size.isEmpty()) return QPixmap();
  const BrandArt* art = bitmapId == IDB_CHOICE_OWN_BRAND       ? &kOwnBrand
                        : bitmapId == IDB_CHOICE_PARTNER_BRAND ? &kPartnerBrand
                                                               : nullptr;
  // An id that is neither brand also gives a null pixmap.
  if (art == nullptr) return QPixmap();
  // The drawing follows the picture's size: at twice the size it is the
  // same picture with twice the detail.
  QPixmap picture = DrawBrandPicture(*art, (QSizeF(size) * ratio).toSize());
  // The pixmap then reports its size in logical units: at ratio 2 a 100x300 request draws 200x600
  // pixels yet lays out as 100x300.
  picture.setDevicePixelRatio(ratio);
  return picture;
}

}  // namespace k470
