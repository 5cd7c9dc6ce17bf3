// What a Windows user reads: the writer's help speaks of COM ports and
// takes "/?", and a [Ports] line that names no device is corrected in
// Windows terms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../shell/fakeSurvey.h"
#include "cli/options.h"
#include "shell/portAdvice.h"

namespace {

TEST(WindowsWords, TheWritersHelpAndSlashQuestionMark) {
    for (const char* ask : {"/?", "/h", "/H"}) EXPECT_EQ(cli::parseArguments({ask}).action, cli::Action::Help) << ask;
    const std::string help = cli::usageText();
    EXPECT_NE(help.find("COM N is \\\\.\\COM<N>"), std::string::npos) << help;
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
    // The stops as a console user causes them, as kt6143r-flash.txt has them;
    // no signal names, no Ctrl-\ and no status 131, which Windows never gives.
    for (const char* row : {"  129  the console window was closed (a running write is cancelled first)",
                            "  130  Ctrl+C or Ctrl+Break (a running write is cancelled first)",
                            "  143  log-off or shutdown (a running write is cancelled first)"})
        EXPECT_NE(help.find(row), std::string::npos) << row << "\n" << help;
    for (const char* posix : {"SIG", "Ctrl-", "  131  "}) EXPECT_EQ(help.find(posix), std::string::npos) << posix << "\n" << help;
    EXPECT_NE(help.find("0: until Ctrl+C)"), std::string::npos) << help;
}

TEST(WindowsWords, ABadPortsLineIsCorrectedInWindowsTerms) {
    const auto ini = std::filesystem::path(::testing::TempDir()) / "kt-words.INI";
    std::ofstream(ini) << "[Ports]\r\nCOM3=COM7\r\n";  // no device path
    shell::PortPlan plan;
    plan.ports = readPortMap(ini.string());
    FakeSurvey machine;
    const platform::SerialStatus why{platform::SerialError::NotFound, 2, "open COM7"};
    std::string all;
    for (const std::string& l : shell::explainOpenFailure(3, "", why, plan, machine.survey)) all += l + "\n";
    EXPECT_NE(all.find("must be an absolute path (\\\\.\\COM<N>), a USB identity"), std::string::npos) << all;
    EXPECT_EQ(all.find("/dev/"), std::string::npos) << all;
    std::filesystem::remove(ini);
}

}  // namespace
