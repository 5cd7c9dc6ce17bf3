// The named mutex as the single-instance marker.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/singleInstance.h"

namespace {

using Marker = platform::SingleInstanceMarker;

std::string uniqueName(const char* what) {
    return std::string("KT-6143R test ") + what + " " + std::to_string(GetCurrentProcessId());
}

TEST(WinSingleInstance, TheFirstHolderKeepsTheNameUntilItLetsGo) {
    const std::string name = uniqueName("marker");
    Marker first, second;
    EXPECT_EQ(first.acquire(name), Marker::Outcome::First);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.acquire(name), Marker::Outcome::Taken);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(name), Marker::Outcome::First);

    // A scope keeps markers of the same name apart, backslashes and all.
    Marker scoped;
    EXPECT_EQ(scoped.acquire(name, "C:\\tests\\one"), Marker::Outcome::First);
    Marker other;
    EXPECT_EQ(other.acquire(name, "C:\\tests\\two"), Marker::Outcome::First);
    Marker again;
    EXPECT_EQ(again.acquire(name, "C:\\tests\\one"), Marker::Outcome::Taken);
}

TEST(WinSingleInstance, ANameHeldByAnotherKindOfObjectCountsAsFailed) {
    const std::string name = uniqueName("event");
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    Marker m;
    EXPECT_EQ(m.acquire(name), Marker::Outcome::Failed);
    EXPECT_FALSE(m.held());
    CloseHandle(event);
}

}  // namespace
