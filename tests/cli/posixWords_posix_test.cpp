// What a Linux user reads: the writer's stops by their signals' names, and
// "/?" is no switch but an argument (it could be a path).
#include <gtest/gtest.h>

#include <string>

#include "cli/options.h"

namespace {

TEST(PosixWords, TheWritersHelpNamesTheSignals) {
    const std::string help = cli::usageText();
    for (const char* row : {"  129  stopped by SIGHUP (a running write is cancelled first)",
                            "  130  stopped by SIGINT, Ctrl-C (a running write is cancelled first)",
                            "  131  stopped by SIGQUIT, Ctrl-\\ (a running write is cancelled first)",
                            "  143  stopped by SIGTERM (a running write is cancelled first)"})
        EXPECT_NE(help.find(row), std::string::npos) << row << "\n" << help;
    EXPECT_EQ(cli::parseArguments({"/?"}).action, cli::Action::UsageError);
}

}  // namespace
