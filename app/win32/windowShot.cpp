/*
 * Copies a window's menu bar and client area into a bitmap, reads that back as 24-bit rows and
 * writes them to a BMP file behind a header built byte by byte. The file is opened only after the
 * pixels have been read, so a failure before that leaves an existing file as it was.
 */
#include "app/win32/windowShot.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace app::win32 {

namespace {

// Low byte first, as BMP needs, whatever the machine's own order.
void put16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::vector<char>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool saveWindowShot(HWND window, const std::string& file) {
    // From the top of the menu bar (or of the client area) to the bottom of
    // the client area, in the window's own coordinates.
    RECT win{}, client{};
    if (!GetWindowRect(window, &win) || !GetClientRect(window, &client)) return false;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    int top = origin.y;
    MENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    if (GetMenu(window) && GetMenuBarInfo(window, OBJID_MENU, 0, &bar)) top = bar.rcBar.top;
    const int width = client.right;
    // With the menu bar at 130, the client area at 150 and 400 high, this is 150 + 400 - 130 =
    // 420.
    const int height = origin.y + client.bottom - top;
    if (width <= 0 || height <= 0) return false;

    // RDW_UPDATENOW paints before the call returns, so the copy does not catch stale areas;
    // RDW_FRAME takes in the menu bar, which lies outside the client area.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    HDC source = GetWindowDC(window);
    if (!source) return false;
    HDC memory = CreateCompatibleDC(source);
    // Made from the source, since a new memory DC holds a one-bit bitmap and would give a
    // monochrome one.
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ before = SelectObject(memory, bitmap);
    // A window DC counts from the window's outer corner, so the screen positions are made relative
    // to it.
    const bool copied = BitBlt(memory, 0, 0, width, height, source, origin.x - win.left, top - win.top, SRCCOPY);
    // GetDIBits needs the bitmap out of any DC.
    SelectObject(memory, before);

    // Rows bottom up, each padded to four bytes, as the file keeps them.
    const int rowBytes = (width * 3 + 3) & ~3;
    // A row of 101 pixels is 303 bytes, padded to 304.
    std::vector<char> pixels(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const bool read = copied && GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                                          DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    if (!read) return false;

    std::vector<char> head;
    const std::uint32_t headBytes = 14 + 40;
    put16(head, 0x4D42);  // "BM"
    put32(head, headBytes + static_cast<std::uint32_t>(pixels.size()));
    put32(head, 0);
    put32(head, headBytes);
    put32(head, 40);
    put32(head, static_cast<std::uint32_t>(width));
    put32(head, static_cast<std::uint32_t>(height));
    put16(head, 1);
    put16(head, 24);
    put32(head, 0);  // no compression
    put32(head, static_cast<std::uint32_t>(pixels.size()));
    put32(head, 3780);  // 96 dpi, in pixels per metre
    put32(head, 3780);
    put32(head, 0);
    put32(head, 0);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // Flushing first brings out errors in data still buffered; a file that failed to open gives
    // false here too.
    return static_cast<bool>(out.flush());
}

}  // namespace app::win32
