// When the status line may use escape sequences at all.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

TEST(TerminalControls, TermAndNoColorDecide) {
    const struct {
        const char* term;
        bool termApplies;
        const char* noColor;
        bool wanted;
    } cases[] = {
        {"xterm-256color", true, nullptr, true},
        {"linux", true, "", true},            // an empty NO_COLOR asks for nothing
        {"dumb", true, nullptr, false},
        {"", true, nullptr, false},
        {nullptr, true, nullptr, false},      // no TERM on a POSIX terminal: nothing is known of it
        {"xterm", true, "1", false},
        {nullptr, false, nullptr, true},      // a Windows console has no TERM to ask
        {nullptr, false, "yes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(none)") + " / " + (c.noColor ? c.noColor : "(none)"));
        EXPECT_EQ(platform::terminalControlsWanted(c.term, c.termApplies, c.noColor), c.wanted);
    }
}

}  // namespace
