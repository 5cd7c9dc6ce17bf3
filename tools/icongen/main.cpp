// Writes the program's icon:
//   kt6143r-icongen FILE.png [SIZE]   a PNG drawn at SIZE x SIZE pixels (256),
//                                     for the desktop entry
//   kt6143r-icongen FILE.svg          the same drawing as scalable vectors
//   kt6143r-icongen FILE.ico          the Windows icon at the sizes the shell
//                                     asks for (16 to 64 as 32-bit bitmaps,
//                                     256 as PNG, as Windows stores it)
// The Windows build cannot run Qt, so it uses the .ico that this wrote,
// kept in app/win32/; a test checks that the two do not drift apart.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include "app/appIcon.h"

namespace {

constexpr int kIcoSizes[] = {16, 24, 32, 48, 64, 256};
// Sizes from this one up are stored as PNG.
constexpr int kFirstPngSize = 256;

void put16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One icon image as the ICO format holds it: a BITMAPINFOHEADER whose
// height counts the colour rows and the mask rows, the BGRA rows bottom
// up, then a 1-bit AND mask (all clear: the alpha channel decides).
QByteArray bitmapEntry(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);  // BGRA in memory on little-endian
    const int n = img.width();
    QByteArray out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(2 * n));
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);   // no compression
    const int maskRowBytes = ((n + 31) / 32) * 4;
    put32(out, static_cast<std::uint32_t>(n * n * 4 + maskRowBytes * n));
    for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
    for (int y = n - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < n; ++x) put32(out, row[x]);
    }
    out.append(QByteArray(maskRowBytes * n, '\0'));
    return out;
}

QByteArray pngEntry(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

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

bool writeIco(const QString& file) {
    std::vector<QByteArray> images;
    for (int size : kIcoSizes) {
        const QImage img = app::paintAppIcon(size);
        images.push_back(size >= kFirstPngSize ? pngEntry(img) : bitmapEntry(img));
    }
    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = kIcoSizes[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');  // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const QByteArray& img : images) out.append(img);
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [SIZE] | FILE.svg | FILE.ico\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    if (file.endsWith(QStringLiteral(".svg"))) return writeSvg(file) ? 0 : 1;
    if (file.endsWith(QStringLiteral(".ico"))) return writeIco(file) ? 0 : 1;
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "%s: size must be 16..1024\n", argv[0]);
        return 2;
    }
    return app::paintAppIcon(size).save(file, "PNG") ? 0 : 1;
}
