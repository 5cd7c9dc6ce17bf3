// What the windows' log holds at known moments, for the tests of both
// windows: the start-up text, the image sum line and the Ready block.
#pragma once

#include <cstdio>
#include <string>

#include "seq/engine.h"
#include "text/textStore.h"

namespace expected {

inline std::string sumLine(const seq::Engine& engine) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Sum=$%04X", engine.image().sum(0x00000, 0x3FFFF));
    return buf;
}

inline std::string startup(text::TextStore& text) {
    return text.getText("Seq_Message_00", 0) + "\r\n" + text.getText("Seq_Message_00", 1) + "\r\n\r\n";
}

inline std::string readyBlock(int unit) {
    return "=========================\r\nConnect Transceiver (No." + std::to_string(unit) +
           ").\r\nThen Push [OK] to Start Writing.\r\n\r\n";
}

}  // namespace expected
