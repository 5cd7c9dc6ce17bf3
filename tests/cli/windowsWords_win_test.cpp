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
    EXPECT_EQ(cli::parseArguments({"/?"}).action, cli::Action::Help);
    const std::string help = cli::usageText();
    EXPECT_NE(help.find("COM N is \\\\.\\COM<N>"), std::string::npos) << help;
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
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
    EXPECT_NE(all.find("must be an absolute path (\\\\.\\COM<N>) or sim"), std::string::npos) << all;
    EXPECT_EQ(all.find("/dev/"), std::string::npos) << all;
    std::filesystem::remove(ini);
}

}  // namespace
