/*
 * Paints the icon back to front in fixed grid coordinates, while paintAppIcon scales a painter so
 * that the same drawing fills an image of the requested size.
 */
#include "app/appIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

void drawAppIcon(QPainter& p) {
    // Antenna.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 44, 52));
    p.drawRoundedRect(QRectF(38, 2, 7, 20), 3, 3);

    // Body.
    QLinearGradient body(0, 14, 0, 62);
    body.setColorAt(0, QColor(78, 86, 100));
    body.setColorAt(1, QColor(42, 47, 56));
    p.setBrush(body);
    p.setPen(QPen(QColor(24, 27, 33), 1.5));
    p.drawRoundedRect(QRectF(14, 14, 36, 48), 7, 7);

    // Screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 210, 235));
    p.drawRoundedRect(QRectF(19, 20, 26, 20), 3, 3);

    // Speaker grille.
    p.setBrush(QColor(24, 27, 33));
    // The bars start at y 45, 50 and 55; the last ends at 57.5, above the body's lower edge at 62.
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(21, 45 + 5.0 * i, 22, 2.5), 1.2, 1.2);

    // Download arrow over the screen.
    QPainterPath arrow;
    arrow.moveTo(29, 22);
    arrow.lineTo(35, 22);
    arrow.lineTo(35, 30);
    arrow.lineTo(40, 30);
    arrow.lineTo(32, 38.5);
    arrow.lineTo(24, 30);
    arrow.lineTo(29, 30);
    arrow.closeSubpath();
    p.setBrush(QColor(30, 150, 60));
    p.setPen(QPen(QColor(15, 90, 35), 1));
    p.drawPath(arrow);
}

QImage paintAppIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The cast keeps the division fractional: size 32 gives 0.5, where integers would give 0.
    p.scale(size / double(kAppIconGrid), size / double(kAppIconGrid));
    drawAppIcon(p);
    // Painting has to end before the image is handed out.
    p.end();
    return img;
}

}  // namespace app
