// Writes the program's icon for the desktop entry:
//   kt6143r-icongen FILE.png [SIZE]    a PNG drawn at SIZE x SIZE pixels (256)
//   kt6143r-icongen FILE.svg           the same drawing as scalable vectors
#include <QPainter>
#include <QString>
#include <QSvgGenerator>
#include <cstdio>
#include <cstdlib>

#include "app/appIcon.h"

namespace {

bool writeSvg(const QString& file) {
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(app::kAppIconGrid, app::kAppIconGrid));
    svg.setViewBox(QRect(0, 0, app::kAppIconGrid, app::kAppIconGrid));
    svg.setTitle(QStringLiteral("KT-6143R Firmware Writer"));
    QPainter p;
    if (!p.begin(&svg)) return false;
    p.setRenderHint(QPainter::Antialiasing);
    app::drawAppIcon(p);
    return p.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [SIZE] | FILE.svg\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    if (file.endsWith(QStringLiteral(".svg"))) return writeSvg(file) ? 0 : 1;
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "%s: size must be 16..1024\n", argv[0]);
        return 2;
    }
    return app::paintAppIcon(size).save(file, "PNG") ? 0 : 1;
}
