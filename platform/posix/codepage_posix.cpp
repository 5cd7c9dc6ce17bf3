/*
 * Tells whether a byte opens a multibyte character in the encoding of the user's locale. The
 * encoding's name is reduced to a family on the first call and kept for the life of the process,
 * so later environment changes have no effect.
 */
#include "platform/codepage.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace platform {

namespace {

enum class Family { None, ShiftJis, Gbk, Big5, Uhc, Euc };

// The code page of the user's environment, read without touching the
// process's global locale.
Family systemFamily() {
    std::string name;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        name = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    // Spellings differ between systems, so "eucJP" and "EUC-JP" both become "EUCJP".
    std::string n;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "SHIFTJIS" || n == "SJIS" || n == "CP932" || n == "WINDOWS31J") return Family::ShiftJis;
    if (n == "GBK" || n == "GB2312" || n == "GB18030" || n == "CP936") return Family::Gbk;
    if (n == "BIG5" || n == "BIG5HKSCS" || n == "CP950") return Family::Big5;
    if (n == "CP949" || n == "UHC") return Family::Uhc;
    if (n == "EUCJP" || n == "EUCKR" || n == "EUCTW" || n == "EUCCN") return Family::Euc;
    // UTF-8 ends here too, so no byte counts as a lead byte under it.
    return Family::None;
}

}  // namespace

bool isLeadByte(std::uint8_t b) {
    static const Family family = systemFamily();
    switch (family) {
        // The gap from 0xA0 to 0xDF holds single-byte katakana.
        case Family::ShiftJis: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case Family::Gbk:
        case Family::Big5:
        case Family::Uhc: return b >= 0x81 && b <= 0xFE;
        case Family::Euc: return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
        case Family::None: break;
    }
    return false;
}

}  // namespace platform
