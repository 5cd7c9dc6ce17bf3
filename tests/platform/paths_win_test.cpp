// Windows paths: both separators, drive and share roots, device names.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace {

TEST(WinPaths, RootsNamesAndWhatStandsOnItsOwn) {
    struct Case {
        const char* path;
        // The root's length includes its separator, and nameStart is the offset of the last name.
        // In "C:\Tools\kt6143r.exe" the root "C:\" is 3 and "Tools\" adds 6, giving 9. For a bare
        // share both are 14, the whole length, as no name follows.
        std::size_t root;
        std::size_t nameStart;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\Tools\\kt6143r.exe", 3, 9, true},
        {"C:/Tools/kt6143r.exe", 3, 9, true},
        {"C:\\Tools/sub\\kt6143r.exe", 3, 13, true},
        {"C:kt6143r.exe", 2, 2, false},  // relative to drive C's current folder
        {"\\Tools\\kt6143r.exe", 1, 7, false},  // relative to the current drive
        {"\\\\server\\share\\kt\\kt6143r.exe", 15, 18, true},
        {"\\\\server\\share", 14, 14, true},
        {"\\\\.\\COM12", 4, 4, true},
        {"\\\\?\\C:\\long\\kt6143r.exe", 7, 12, true},
        {"kt6143r.exe", 0, 0, false},
        {"bin\\kt6143r.exe", 0, 4, false},
        {"", 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::rootLength(c.path), c.root) << c.path;
        EXPECT_EQ(platform::fileNameStart(c.path), c.nameStart) << c.path;
        EXPECT_EQ(platform::isAbsolutePath(c.path), c.absolute) << c.path;
    }
    EXPECT_EQ(platform::joinPath("C:\\Users\\tech\\AppData\\Roaming", "kt6143r"),
              "C:\\Users\\tech\\AppData\\Roaming\\kt6143r");
    // A separator is added only where the base does not end in one, and / counts as one too.
    EXPECT_EQ(platform::joinPath("C:\\", "kt6143r.INI"), "C:\\kt6143r.INI");
    EXPECT_EQ(platform::joinPath("C:/x/", "y"), "C:/x/y");
}

TEST(WinPaths, CanonicalFormsCompareAsWindowsDoes) {
    // Windows ignores case in device names, so the canonical form settles on upper case.
    EXPECT_EQ(platform::canonicalPath("\\\\.\\com3"), "\\\\.\\COM3");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kt-paths-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir / "sub");
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is looked up.
    std::ofstream(dir / "sub" / "file.txt") << "x";
    const std::string plain = platform::canonicalPath((dir / "sub" / "file.txt").string());
    // An empty result stands for failure, so without this check two failures would compare equal
    // below.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(platform::canonicalPath(dir.string() + "/sub/../sub/./file.txt"), plain);
    EXPECT_EQ(platform::canonicalPath((dir / "sub" / "missing.txt").string()), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
