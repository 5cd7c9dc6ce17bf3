#include "text/ovlLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "text/textStore.h"
#include "text/fieldSplitter.h"

namespace {

const std::string kLookupMiss = text::TextStore::kMissText;

class BuiltInText : public ::testing::Test {
protected:
    BuiltInText() { store_.attach(OvlLines, OvlLineCount); }
    text::TextStore store_;
};

TEST(BuiltInTextLines, ShapeOfTheList) {
    ASSERT_EQ(OvlLineCount, 149);
    std::int32_t keys = 0;
    std::set<std::int32_t> withTab;
    for (std::int32_t i = 0; i < OvlLineCount; ++i) {
        const char* l = OvlLines[i];
        ASSERT_NE(l, nullptr) << i;
        EXPECT_LE(std::strlen(l), 1022u) << i;
        EXPECT_EQ(std::strpbrk(l, "\r\n"), nullptr) << i;
        if (l[0] == '#' && l[1] != '\0') ++keys;
        if (std::strchr(l, '\t')) withTab.insert(i);
    }
    EXPECT_EQ(keys, 22);
    EXPECT_EQ(withTab, (std::set<std::int32_t>{99, 100, 101, 103}));
    EXPECT_STREQ(OvlLines[148], "#End_Of_Ovl");
}

TEST_F(BuiltInText, ValuesThatTheToolReads) {
    struct Case {
        const char* key;
        std::int32_t n;
        const char* want;
    };
    const Case cases[] = {
        {"Sys_Ovl", 0, "OVL"},
        {"Sys_AppTitle", 0, "KT-6143R"},
        {"Sys_Form_Size", 0, "560"},
        {"Sys_Form_Size", 1, "400"},
        {"Sys_Form_Size", 2, ""},  // the empty line, not the miss text
        {"Sys_Form_Size", 4, "#Sys_Font_Name"},
        {"Sys_Font_Name", 0, "Arial"},
        {"Sys_Font_Size", 0, "10"},
        {"Sys_Font_CharSet", 0, "1"},
        {"App_ButtonCaption", 0, "OK"},
        {"App_ButtonCaption", 1, "Cancel"},
        {"App_ButtonCaption", 2, "Exit"},
        {"GI_AppInd_Opt_ComSel_Caption", 0, "COM Port"},
        {"GI_AppInd_Opt_ComSel_Notice", 0, "Enter COM Port number. (1 - 256)"},
        {"GI_AppInd_Opt_ComSel_Buttons", 0, "OK"},
        {"GI_AppInd_Opt_ComSel_Buttons", 1, "Cancel"},
        {"GI_AppInd_Opt_ComSel_SizeOfButtons", 0, "Cancel+++"},
        {"GI_AppInd_Opt_ComSel_OutofRange", 0, "Invalid COM Port number."},
        {"Seq_Mess_SequenceTips", 40, "#"},
        {"Seq_Mess_Cancel", 0, "* Cancel *"},
        {"Seq_Mess_Error_Top", 0, "Error "},  // its blank joins it to the next piece
        {"Seq_File_Flashw", 0, "FLASHW.FRM"},
        {"End_Of_Ovl", 0, kLookupMiss.c_str()},  // past the end of the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(store_.getText(c.key, c.n), c.want) << c.key << " value " << c.n;
}

TEST_F(BuiltInText, MissingKeyIndexesAll22Keys) {
    EXPECT_EQ(store_.getText("No_Such_Key", 0), kLookupMiss);
    EXPECT_TRUE(store_.indexingEnded());
    EXPECT_EQ(store_.keyCount(), 22);
    EXPECT_TRUE(store_.isIndexed("End_Of_Ovl"));
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

TEST_F(BuiltInText, StartupMessageIsTwoLinesThenHash) {
    std::vector<std::string> lines;
    for (std::int32_t n = 0; n < 10; ++n) {
        const std::string t = store_.getText("Seq_Message_00", n);
        if (trimmed(t) == "#") break;
        lines.push_back(t);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "KT-6143R Rev.3.2");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_NE(lines[1], kLookupMiss);
}

TEST_F(BuiltInText, MenuListIsNineLinesThenTheEmptyLine) {
    struct Entry {
        std::string indent, caption;
    };
    std::vector<Entry> menu;
    text::FieldSplitter split;
    std::int32_t n = 0;
    for (; n < 20; ++n) {
        split.set(store_.getText("App_MenuList", n));
        if (split.count("+") < 2) break;
        menu.push_back({split.field("+", 0), split.field("+", 1)});
    }
    EXPECT_EQ(n, 9);
    EXPECT_EQ(split.text(), "");
    const std::vector<std::string> want = {"&File",  "&Open",   "E&xit",   "&COM Port", "COM &1",
                                           "COM &2", "COM &3", "COM &4", "&More..."};
    ASSERT_EQ(menu.size(), want.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].caption, want[i]) << i;
        const bool top = (i == 0 || i == 3);
        EXPECT_EQ(menu[i].indent, top ? "" : " ") << i;
    }
}

// The engine's state names, in state order; the tip lines are named after them.
const char* const kStateNames[40] = {
    "WaitEcho",         "Opening",         "Reset",           "Standby",          "RomFile_Open",
    "RomFile_Load",     "RomFile_Ok",      "Ready",           "Start",            "CommOpen",
    "Boot_Reset_On",    "Boot_Mode_ON",    "Boot_Reset_Off",  "Boot_Check_Setup", "Boot_Baud_Cmd",
    "Boot_BaudChange",  "Boot_FirmUp_Cmd", "Boot_Check_Loop", "Boot_Start_Cmd",   "BitRate_00_First",
    "BitRate_00_Next",  "Bitrate_Send55",  "Bitrate_WaitAA",  "FlachChk_Setup",   "FlachChk",
    "Firm_SendAdr",     "Firm_ReplyAdr_U", "Firm_ReplyAdr_L", "Firm_SendData",    "Firm_WaitAA",
    "RomW_Setup",       "RomW_Setup_Wait", "RomW_ChkRig",     "RomW_Data",        "RomW_Sum",
    "Wake_Reset_Req",   "Wake_Reset_On",   "Wake_Mode_Off",   "Wake_Reset_Off",   "Completed",
};

// The error code names, code 0 (none) to 11.
const char* const kErrorNames[12] = {
    "None",    "RomImage_Open", "RomImage_Format", "ComOpen",  "Boot",     "Bitrate",
    "FirmUpload", "Product",    "RomData",         "WakeAgain", "MisMatch", "Unknown",
};

// The name column: the name padded with blanks to 17 characters, or (in the
// tab lines) the name and one tab; the first "@" follows it.
void expectNameColumn(const std::string& line, const std::string& name, bool tab) {
    text::FieldSplitter split;
    split.set(line);
    const std::string column = split.field("@", 0);
    if (tab) {
        EXPECT_EQ(column, name + "\t");
    } else {
        ASSERT_LE(name.size(), 17u);
        EXPECT_EQ(column, name + std::string(17 - name.size(), ' '));
        EXPECT_EQ(split.find("@", 1), 18);
    }
    EXPECT_GE(split.count("@"), 2);
}

TEST_F(BuiltInText, EveryTipLineHasTheNameColumnOfItsState) {
    const std::set<std::int32_t> tabStates = {14, 15, 16, 18};
    for (std::int32_t n = 0; n < 40; ++n) {
        SCOPED_TRACE("state " + std::to_string(n));
        expectNameColumn(store_.getText("Seq_Mess_SequenceTips", n), kStateNames[n], tabStates.count(n) != 0);
    }
}

TEST_F(BuiltInText, EveryErrorLineHasTheNameColumnOfItsCode) {
    for (std::int32_t n = 0; n < 12; ++n) {
        SCOPED_TRACE("code " + std::to_string(n));
        expectNameColumn(store_.getText("Seq_Mess_Error_Main", n), kErrorNames[n], false);
    }
    EXPECT_EQ(store_.getText("Seq_Mess_Error_Main", 12), "");
}

TEST_F(BuiltInText, PiecesOfRenderedLines) {
    text::FieldSplitter split;
    split.set(store_.getText("Seq_Mess_SequenceTips", 7));  // Ready
    EXPECT_EQ(split.count("@"), 10);
    EXPECT_EQ(split.field("@", 5), "%C");
    split.set(store_.getText("Seq_Mess_Error_Main", 5));  // joins "Error " on its first line
    EXPECT_EQ(split.field("@", 1), "in bitrate setting.");
    split.set(store_.getText("Seq_Mess_Error_Main", 4));  // "Error " stands alone, then a break
    EXPECT_EQ(split.field("@", 1), "$");
    EXPECT_EQ(split.field("@", 2), "Cannot make boot mode.");
}

}  // namespace
