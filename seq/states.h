// The engine's state and error numbers by name, and the figures callers show
// (progress range, sum window). The numbers are those the text tables are
// indexed by (tip line N, error line N) and those scripts see in exit
// statuses, so they never change; names exist so that nobody else has to
// know them.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace seq {

enum class State : std::int32_t {
    WaitEcho = 0,  // never entered (tip line only)
    Opening = 1,
    Reset = 2,  // loads the built-in image
    Standby = 3,  // after an error or a cancel: closes the link
    RomFile_Open = 4,  // never entered
    RomFile_Load = 5,  // never entered
    RomFile_Ok = 6,  // never entered
    Ready = 7,  // resting: waits for start()
    Start = 8,
    CommOpen = 9,
    Boot_Reset_On = 10,
    Boot_Mode_ON = 11,
    Boot_Reset_Off = 12,
    Boot_Check_Setup = 13,
    Boot_Baud_Cmd = 14,
    Boot_BaudChange = 15,
    Boot_FirmUp_Cmd = 16,
    Boot_Check_Loop = 17,
    Boot_Start_Cmd = 18,
    BitRate_00_First = 19,
    BitRate_00_Next = 20,
    Bitrate_Send55 = 21,
    Bitrate_WaitAA = 22,
    FlachChk_Setup = 23,
    FlachChk = 24,  // the four identity queries
    Firm_SendAdr = 25,
    Firm_ReplyAdr_U = 26,  // never entered
    Firm_ReplyAdr_L = 27,  // never entered
    Firm_SendData = 28,  // never entered
    Firm_WaitAA = 29,
    RomW_Setup = 30,  // counts the blocks: block figures are valid from here
    RomW_Setup_Wait = 31,
    RomW_ChkRig = 32,
    RomW_Data = 33,  // the block loop
    RomW_Sum = 34,
    Wake_Reset_Req = 35,
    Wake_Reset_On = 36,
    Wake_Mode_Off = 37,
    Wake_Reset_Off = 38,
    Completed = 39,  // the unit counter rises; next step Ready
};

// One past the highest state: "no state shown yet" for a display.
inline constexpr std::int32_t kStateCount = 40;

enum class Error : std::int32_t {
    None = 0,
    RomImage_Open = 1,  // not raised
    RomImage_Format = 2,  // not raised
    ComOpen = 3,  // the port cannot be opened
    Boot = 4,  // a boot line failed, or no loop or start answer
    Bitrate = 5,  // the bit-rate handshake failed
    FirmUpload = 6,  // no 0xAA after the accept
    Product = 7,  // identity queries or accept not answered
    RomData = 8,  // a block or the sum not acknowledged
    WakeAgain = 9,  // a release line failed
    MisMatch = 10,  // not raised
    LinkFailed = 11,  // the port failed a write
};

inline constexpr std::int32_t kErrorCount = 12;

constexpr std::int32_t number(State s) { return static_cast<std::int32_t>(s); }
constexpr std::int32_t number(Error e) { return static_cast<std::int32_t>(e); }

// A state or error number as the engine reports it compares with its name.
constexpr bool operator==(std::int32_t n, State s) { return n == number(s); }
constexpr std::strong_ordering operator<=>(std::int32_t n, State s) { return n <=> number(s); }
constexpr bool operator==(std::int32_t n, Error e) { return n == number(e); }

// The name of error `code` (the name column of the error texts); "Unknown"
// for a code outside 0..11.
constexpr const char* errorName(std::int32_t code) {
    constexpr std::array<const char*, kErrorCount> names = {
        "None",       "RomImage_Open", "RomImage_Format", "ComOpen",   "Boot",     "Bitrate",
        "FirmUpload", "Product",       "RomData",         "WakeAgain", "MisMatch", "Unknown",
    };
    if (code < 0 || code >= kErrorCount) return names[number(Error::LinkFailed)];
    return names[static_cast<std::size_t>(code)];
}

// Progress runs 0..kProgressFull (the bar's range; the title shows percent).
inline constexpr std::int32_t kProgressFull = 255;

// The image sum covers this whole address window, loaded or not.
inline constexpr std::int32_t kSumFirstAddress = 0x00000;
inline constexpr std::int32_t kSumLastAddress = 0x3FFFF;

}  // namespace seq
