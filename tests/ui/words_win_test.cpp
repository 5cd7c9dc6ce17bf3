// The window program's help on Windows: COM ports as Windows names them,
// and "/?" as every program there takes it.
#include <gtest/gtest.h>

#include "ui/options.h"

namespace {

TEST(WindowsWords, TheWindowsHelp) {
    for (const char* ask : {"/?", "/h", "/H"})
        EXPECT_TRUE(ui::parseOptions({"kt6143r.exe", ask}).options.help) << ask;  // args[0] is the program
    const std::string help = ui::usageText("kt6143r.exe");
    EXPECT_NE(help.find("COM N is \\\\.\\COM<N>"), std::string::npos) << help;
    EXPECT_NE(help.find("(COM3=\\\\.\\COM<N>, or COM3=usb:VVVV:PPPP[:SERIAL]"), std::string::npos) << help;
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
}

}  // namespace
