// How the image is laid out (addresses are the radio's):
//
//   0x10000  vector table: 64 big-endian 32-bit entries, unused ones erased
//   0x10100  header: product, version, build date, range, header sum
//   0x10180  erased to 0x10400
//   0x10400  code, first bank            (to 0x1BFFF)
//   0x1C000  erased calibration sector   (4 KiB, 32 blank blocks)
//   0x1D000  code, second bank           (to 0x23FFF)
//   0x24000  string tables: pointer table, menu and message texts
//   0x26000  data tables: tones, DCS codes, band plan, font, icons and the
//            signal curves; the three curve blocks sit where the link's
//            220-byte frame limit matters (see plainImage.h)
//   0x27000  code, third bank            (to 0x2BFFF)
//   0x2C000  trailer: version again, image sum, end marker (ends 0x2C0EF)
//
// Code is a made-up instruction set with the shape of compiled firmware:
// functions with prologue and epilogue, immediates, short backward branches
// (their offsets are 0xF0..0xFF), calls to earlier functions, RAM accesses
// at 0xF800..0xFFFF, padding to 4 and module gaps of erased flash. That
// gives plenty of bytes 0xFA..0xFF for the link's escaping and the odd
// blank block inside a bank, the way a real build does.
#include "tools/imagegen/plainImage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "seq/stored/storedImageKey.h"

namespace imagegen {

namespace {

using stored_image::kByteCount;
using stored_image::kFirstAddress;

constexpr std::int32_t kBlockBytes = 128;
constexpr std::uint8_t kErased = 0xFF;

// splitmix64: tiny, portable and fully specified, unlike the standard
// library's distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0..n-1
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

[[noreturn]] void fail(const char* what, std::int32_t address) {
    std::fprintf(stderr, "imagegen: %s at 0x%05X\n", what, static_cast<unsigned>(address));
    std::exit(1);
}

class Writer {
public:
    Writer() : bytes_(static_cast<std::size_t>(kByteCount), kErased) {}

    std::int32_t here() const { return pos_; }
    void seek(std::int32_t address) {
        if (address < pos_) fail("layout overlaps", address);
        pos_ = address;
    }
    void align(std::int32_t n) { seek((pos_ + n - 1) / n * n); }
    // Goes back to fill in something laid out earlier (pointers, vectors).
    void rewindTo(std::int32_t address) { pos_ = address; }

    void u8(std::uint8_t b) {
        if (pos_ < kFirstAddress || pos_ - kFirstAddress >= kByteCount) fail("write outside the image", pos_);
        bytes_[static_cast<std::size_t>(pos_ - kFirstAddress)] = b;
        ++pos_;
    }
    void u16(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u24(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v >> 16));
        u16(v & 0xFFFF);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void text(const char* s) {
        while (*s) u8(static_cast<std::uint8_t>(*s++));
    }
    // Text in a fixed field, padded with NULs.
    void field(const char* s, std::int32_t width) {
        const std::int32_t end = pos_ + width;
        text(s);
        if (pos_ > end) fail("text too long for its field", end - width);
        while (pos_ < end) u8(0);
    }
    std::uint8_t at(std::int32_t address) const {
        return bytes_[static_cast<std::size_t>(address - kFirstAddress)];
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t pos_ = kFirstAddress;
};

// ---- code ----------------------------------------------------------------

struct CodeBank {
    std::vector<std::uint32_t> functions;  // entry addresses, for calls
};

void emitInstruction(Writer& w, Rng& rng, CodeBank& bank, std::int32_t functionStart) {
    const std::uint32_t kind = rng.below(100);
    if (kind < 22) {  // register move / ALU, one byte
        static constexpr std::uint8_t ops[] = {0x3C, 0x3D, 0x41, 0x47, 0x4F, 0x78, 0x7E, 0x80, 0x85, 0x8A, 0x90, 0xA7, 0xAF, 0xB0, 0xB7};
        w.u8(ops[rng.below(sizeof ops)]);
    } else if (kind < 40) {  // immediate byte: small constants, masks, -1
        w.u8(static_cast<std::uint8_t>(0x06 + 8 * rng.below(8)));
        const std::uint32_t c = rng.below(10);
        w.u8(c < 3 ? static_cast<std::uint8_t>(rng.below(16)) : c < 5 ? 0xFF : c < 6 ? 0xFE : c < 7 ? 0x80 : rng.byte());
    } else if (kind < 50) {  // immediate word
        w.u8(static_cast<std::uint8_t>(0x01 + 16 * rng.below(4)));
        w.u16(rng.chance(30) ? 0xFFFFu : static_cast<std::uint32_t>(rng.below(0x1000)));
    } else if (kind < 65) {  // RAM load/store near the top of the address space
        w.u8(static_cast<std::uint8_t>(rng.chance(50) ? 0x3A : 0x32));
        w.u16(0xF800u + rng.below(0x800));
    } else if (kind < 80) {  // short conditional branch, mostly backward (a loop)
        w.u8(static_cast<std::uint8_t>(0x20 + 8 * rng.below(4)));
        const std::int32_t back = static_cast<std::int32_t>(rng.below(16)) + 2;
        const std::int32_t room = w.here() - functionStart;
        w.u8(rng.chance(70) && room > back ? static_cast<std::uint8_t>(-back) : static_cast<std::uint8_t>(rng.below(24) + 2));
    } else if (kind < 90) {  // call an earlier function
        w.u8(0xCD);
        w.u24(bank.functions.empty() ? static_cast<std::uint32_t>(functionStart)
                                     : bank.functions[rng.below(static_cast<std::uint32_t>(bank.functions.size()))]);
    } else if (kind < 95) {  // interrupt and bank-switch prefixes of the upper page
        static constexpr std::uint8_t ops[] = {0xF3, 0xFB, 0xFA, 0xFC, 0xFE, 0xED, 0xDD};
        w.u8(ops[rng.below(sizeof ops)]);
        if (rng.chance(50)) w.u8(static_cast<std::uint8_t>(0x40 + rng.below(0x40)));
    } else {  // table read: base address in the data area
        w.u8(0x21);
        w.u16(0x6000u + rng.below(0x1800));
        w.u8(0x7E);
    }
}

void emitFunction(Writer& w, Rng& rng, CodeBank& bank) {
    const std::int32_t start = w.here();
    bank.functions.push_back(static_cast<std::uint32_t>(start));
    w.u8(0xF5);  // save registers
    w.u8(0xC5);
    const std::uint32_t body = 6 + rng.below(70);
    for (std::uint32_t i = 0; i < body; ++i) emitInstruction(w, rng, bank, start);
    w.u8(0xC1);  // restore and return
    w.u8(0xF1);
    w.u8(0xC9);
}

// Fills [start, limit) with modules of functions; modules start on 16-byte
// boundaries, and now and then a module is followed by erased blocks.
void emitCodeBank(Writer& w, Rng& rng, std::int32_t start, std::int32_t limit) {
    CodeBank bank;
    w.seek(start);
    constexpr std::int32_t kLargestFunction = 2 + 76 * 4 + 3 + 4;
    for (;;) {
        const std::uint32_t functions = 4 + rng.below(14);
        for (std::uint32_t f = 0; f < functions && w.here() + kLargestFunction < limit; ++f) {
            emitFunction(w, rng, bank);
            w.align(4);  // the linker pads functions with erased flash
        }
        if (w.here() + kLargestFunction >= limit) break;
        w.align(16);
        if (rng.chance(18)) {  // a module gap: erased space spanning whole blocks
            w.align(kBlockBytes);
            const std::int32_t gap = kBlockBytes * static_cast<std::int32_t>(1 + rng.below(3));
            if (w.here() + gap + kLargestFunction >= limit) break;
            w.seek(w.here() + gap);
        }
    }
}

// ---- header and strings ----------------------------------------------------

constexpr const char* kProduct = "KT-6143R";
constexpr const char* kVersion = "V2.07";
constexpr const char* kBuild = "2026-11-30 14:22";

void emitVectors(Writer& w, const std::vector<std::uint32_t>& handlers) {
    w.seek(kFirstAddress);
    w.u32(0x0000FF00u);  // initial stack at the top of RAM
    for (std::size_t i = 1; i < 64; ++i) {
        if (i - 1 < handlers.size())
            w.u32(handlers[i - 1]);
        else
            w.u32(0xFFFFFFFFu);  // unused vector: left erased
    }
}

void emitHeader(Writer& w) {
    w.seek(0x10100);
    const std::int32_t start = w.here();
    w.field(kProduct, 16);
    w.field(kVersion, 8);
    w.field(kBuild, 24);
    w.u32(static_cast<std::uint32_t>(stored_image::kFirstAddress));
    w.u32(static_cast<std::uint32_t>(stored_image::kLastAddress));
    w.u16(0x0104);  // layout revision
    std::uint32_t sum = 0;
    for (std::int32_t a = start; a < w.here(); ++a) sum += w.at(a);
    w.u16(sum & 0xFFFF);  // header sum
}

constexpr const char* kMenuTexts[] = {
    "SQL LEVEL", "STEP", "TX POWER", "WIDE/NARR", "CTCSS DEC", "CTCSS ENC", "DCS DEC", "DCS ENC",
    "VOX", "VOX DELAY", "BEEP", "ROGER BEEP", "TOT", "BUSY LOCK", "BATT SAVE", "BACKLIGHT",
    "KEY LOCK", "DUAL WATCH", "SCAN MODE", "SCAN ADD", "CH NAME", "CH DISPLAY", "OFFSET", "SHIFT DIR",
    "REVERSE", "ALARM", "DTMF ST", "PTT ID", "MIC GAIN", "LANGUAGE", "RESET", "VERSION",
};

constexpr const char* kMessages[] = {
    "WELCOME", "LOW BATTERY", "TX INHIBIT", "CHANNEL EMPTY", "SCANNING", "SAVED", "LOCKED", "UNLOCKED",
    "BUSY CHANNEL", "TIME OUT", "PLEASE WAIT", "FACTORY RESET?", "CONFIRM: PTT", "CANCEL: EXIT", "DONE",
    "ERROR E01", "ERROR E02", "ERROR E03", "NO SIGNAL", "PRIORITY CH", "EMERGENCY", "CLONE MODE",
    "CLONE OK", "CLONE FAIL", "CAL MODE", "PROGRAM MODE",
};

constexpr const char* kOptionTexts[] = {
    "OFF", "ON", "LOW", "MID", "HIGH", "WIDE", "NARROW", "2.5K", "5K", "6.25K", "10K", "12.5K", "20K",
    "25K", "50K", "100K", "TO", "CO", "SE", "15S", "30S", "60S", "120S", "180S", "+", "-", "ENG", "CHN",
};

void emitStrings(Writer& w) {
    w.seek(0x24000);
    w.field(kProduct, 16);
    std::string banner = std::string(kProduct) + " FW " + kVersion;
    w.field(banner.c_str(), 32);
    w.field(kBuild, 32);

    // Pointer tables first, texts after them; pointers are 24-bit addresses.
    auto table = [&](const char* const* texts, std::size_t n) {
        const std::int32_t pointers = w.here();
        w.seek(pointers + static_cast<std::int32_t>(n) * 3 + 1);
        w.align(4);
        std::vector<std::int32_t> at;
        for (std::size_t i = 0; i < n; ++i) {
            at.push_back(w.here());
            w.text(texts[i]);
            w.u8(0);
        }
        const std::int32_t end = w.here();
        w.rewindTo(pointers);
        for (std::int32_t a : at) w.u24(static_cast<std::uint32_t>(a));
        w.u8(0x00);  // end of table
        w.seek(end);
        w.align(16);
    };
    table(kMenuTexts, std::size(kMenuTexts));
    table(kMessages, std::size(kMessages));
    table(kOptionTexts, std::size(kOptionTexts));

    // Help lines for the menu, one per item, in a fixed 32-byte field each.
    w.align(kBlockBytes);
    for (const char* item : kMenuTexts) {
        std::string line = std::string("SET ") + item + " THEN PRESS MENU";
        if (line.size() > 31) line.resize(31);
        w.field(line.c_str(), 32);
    }
}

// ---- data tables -------------------------------------------------------------

constexpr std::uint16_t kCtcssTenths[] = {
    670,  693,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035, 1072, 1109, 1148,
    1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1598, 1622, 1655, 1679, 1713, 1738, 1773, 1799,
    1835, 1862, 1899, 1928, 1966, 1995, 2035, 2065, 2107, 2181, 2257, 2291, 2336, 2418, 2503, 2541,
};

constexpr std::uint16_t kDcsOctal[] = {
    023, 025, 026, 031, 032, 036, 043, 047, 051, 053, 054, 065, 071, 072, 073, 074, 0114, 0115, 0116, 0122, 0125,
    0131, 0132, 0134, 0143, 0145, 0152, 0155, 0156, 0162, 0165, 0172, 0174, 0205, 0212, 0223, 0225, 0226, 0243,
    0244, 0245, 0246, 0251, 0252, 0255, 0261, 0263, 0265, 0266, 0271, 0274, 0306, 0311, 0315, 0325, 0331, 0332,
    0343, 0346, 0351, 0356, 0364, 0365, 0371, 0411, 0412, 0413, 0423, 0431, 0432, 0445, 0446, 0452, 0454, 0455,
    0462, 0464, 0465, 0466, 0503, 0506, 0516, 0523, 0526, 0532, 0546, 0565, 0606, 0612, 0624, 0627, 0631, 0632,
    0654, 0662, 0664, 0703, 0712, 0723, 0731, 0732, 0734, 0743, 0754,
};

// A signal curve of 128 entries that rises to 0xF9 and then saturates: the
// last `saturated` entries are 0xFA..0xFF.
void emitCurve(Writer& w, std::int32_t address, std::int32_t saturated) {
    w.seek(address);
    const std::int32_t rising = kBlockBytes - saturated;
    for (std::int32_t i = 0; i < rising; ++i) w.u8(static_cast<std::uint8_t>(i * 0xF9 / (rising - 1)));
    for (std::int32_t i = 0; i < saturated; ++i) w.u8(static_cast<std::uint8_t>(0xFA + i * 6 / saturated));
}

void emitTables(Writer& w, Rng& rng) {
    w.seek(0x26000);
    for (std::uint16_t t : kCtcssTenths) w.u16(t);
    w.align(16);
    for (std::uint16_t d : kDcsOctal) w.u16(d);
    w.align(16);

    // Band plan: lower and upper edge in 10 Hz units, step and flags.
    struct Band {
        std::uint32_t low, high;
        std::uint16_t step;
        std::uint8_t flags;
    };
    static constexpr Band bands[] = {
        {13600000, 17400000, 500, 0x03}, {40000000, 48000000, 625, 0x03}, {10800000, 13600000, 2500, 0x00},
        {2600000, 3000000, 500, 0x01},   {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF},
    };
    for (const Band& b : bands) {
        w.u32(b.low);
        w.u32(b.high);
        w.u16(b.step);
        w.u8(b.flags);
        w.u8(0xFF);
    }

    // 8x8 font for 0x20..0x7F built from common strokes; blank rows are 0x00,
    // full rows 0xFF.
    w.align(kBlockBytes);
    static constexpr std::uint8_t strokes[] = {0x00, 0x18, 0x24, 0x3C, 0x42, 0x66, 0x7E, 0x81, 0xC3, 0xFF, 0x60, 0x06, 0x0C, 0x30};
    for (int glyph = 0; glyph < 96; ++glyph) {
        w.u8(0x00);
        for (int row = 1; row < 7; ++row) w.u8(glyph == 0 ? 0x00 : strokes[rng.below(sizeof strokes)]);
        w.u8(0x00);
    }
    // 16x16 icons (battery, signal bars, lock, key, scan ...), inverted
    // video: mostly set bits.
    for (int icon = 0; icon < 20; ++icon)
        for (int row = 0; row < 16; ++row) {
            w.u8(static_cast<std::uint8_t>(0xFF ^ (rng.chance(60) ? 0 : 1u << rng.below(8))));
            w.u8(row == 0 || row == 15 ? 0xFF : static_cast<std::uint8_t>(0x81 | rng.byte()));
        }

    // RSSI, battery and power curves; the three at fixed addresses are the
    // link's frame-limit cases.
    w.align(kBlockBytes);
    if (w.here() > kBlockOneFullFrame) fail("tables overrun the curve blocks", w.here());
    emitCurve(w, kBlockOneFullFrame, 41);
    emitCurve(w, kBlockTwoFrames, 42);
    emitCurve(w, kBlockSplitPair, 43);
    emitCurve(w, kBlockSplitPair + kBlockBytes, 0);  // battery: never saturates

    // Default channel memory: 64 channels of 16 bytes, half of them empty.
    w.align(kBlockBytes);
    for (int ch = 0; ch < 64; ++ch) {
        if (ch % 2 == 1 && ch > 8) {
            w.seek(w.here() + 16);  // empty channel: erased
            continue;
        }
        const std::uint32_t rx = 14600000u + static_cast<std::uint32_t>(ch) * 1250u;
        w.u32(rx);
        w.u32(rx);
        w.u16(ch % 5 == 0 ? kCtcssTenths[ch % std::size(kCtcssTenths)] : 0xFFFF);
        w.u16(0xFFFF);
        w.u8(static_cast<std::uint8_t>(0x10 | (ch & 3)));
        w.u8(0x00);
        w.u8(static_cast<std::uint8_t>(ch));
        w.u8(0xFF);
    }
}

void emitTrailer(Writer& w, std::uint32_t bodySum) {
    w.seek(0x2C000);
    w.field(kProduct, 16);
    w.field(kVersion, 16);
    w.field(kBuild, 32);
    // Last partial block: band edges again for the loader, then the sum of
    // everything before the trailer and the end marker.
    w.seek(0x2C080);
    for (std::uint32_t f : {13600000u, 17400000u, 40000000u, 48000000u}) w.u32(f);
    w.seek(0x2C0E0);
    w.u32(bodySum);
    w.u16(0x0000);
    w.u16(0x0207);
    w.text("END");
    w.u8(0x00);
    w.u32(0x55AA55AAu);
    if (w.here() != stored_image::kLastAddress + 1) fail("trailer does not end the image", w.here());
}

}  // namespace

std::vector<std::uint8_t> buildPlainImage() {
    Writer w;
    Rng rng(0x4B543631'34335231ull);

    // The vector table is written last, once the code it points to exists.
    emitHeader(w);
    emitCodeBank(w, rng, 0x10400, 0x1C000);
    // 0x1C000..0x1CFFF stays erased (calibration sector).
    emitCodeBank(w, rng, 0x1D000, 0x24000);
    emitStrings(w);
    emitTables(w, rng);
    emitCodeBank(w, rng, 0x27000, 0x2C000);

    std::uint32_t bodySum = 0;
    for (std::int32_t a = 0x10400; a < 0x2C000; ++a) bodySum += w.at(a);
    emitTrailer(w, bodySum);

    // Vector table: reset and interrupt handlers at module starts of the
    // first bank (they begin with the save-registers prologue F5 C5).
    std::vector<std::uint32_t> handlers;
    for (std::int32_t a = 0x10400; a < 0x1C000 && handlers.size() < 40; a += 4)
        if (w.at(a) == 0xF5 && w.at(a + 1) == 0xC5 && a % 16 == 0) handlers.push_back(static_cast<std::uint32_t>(a));
    w.rewindTo(kFirstAddress);
    emitVectors(w, handlers);
    return w.take();
}

namespace {

std::vector<std::uint8_t> escape(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t b : in) {
        if (b >= 0xFA) {
            out.push_back(0xFF);
            out.push_back(static_cast<std::uint8_t>(b & 0x0F));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<std::uint8_t> twiceEscaped(std::int32_t address, const std::uint8_t* data128) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data128, data128 + kBlockBytes);
    std::vector<std::uint8_t> packet{0xFE, 0xFE, 0x00};
    const auto inner = escape(body);
    packet.insert(packet.end(), inner.begin(), inner.end());
    packet.push_back(0xFD);
    return escape(packet);
}

}  // namespace

std::int32_t twiceEscapedBlockLength(std::int32_t address, const std::uint8_t* data128) {
    return static_cast<std::int32_t>(twiceEscaped(address, data128).size());
}

bool pairCutAtFrameLimit(std::int32_t address, const std::uint8_t* data128) {
    const auto text = twiceEscaped(address, data128);
    constexpr std::size_t kFrameLimit = 220;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 0xFF) continue;
        if (i == kFrameLimit - 1 && i + 1 < text.size()) return true;
        ++i;  // the pair's second byte
    }
    return false;
}

}  // namespace imagegen
