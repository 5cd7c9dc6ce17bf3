// The system's words for a Win32 error, converted from its UTF-16 text.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/osError.h"

namespace {

TEST(OsErrorTextWin, TheSystemsWordsWithoutTheirLineEnd) {
    const std::string s = platform::osErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s, "error 2");  // the system had words for it
    EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos) << s;
    EXPECT_NE(s.back(), '.');
    // A number the system has no words for.
    EXPECT_EQ(platform::osErrorText(0x2FFFFFFF), "error 805306367");
}

}  // namespace
