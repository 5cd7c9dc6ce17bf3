#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/fileCalls.h"
#include "platform/settingsFile.h"
#include "platform/wholeFile.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kt-settings-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

struct SettingsFile : ::testing::Test {
    TempDir dir;
    std::string file = dir.path + "/kt6143r.INI";
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
};

struct ReadCase {
    const char* what;
    const char* contents;  // nullptr: no file
    int expected;
};

TEST_F(SettingsFile, ReadsIntegersTheWayTheSettingIsDefined) {
    const ReadCase cases[] = {
        {"no file", nullptr, -1},
        {"decimal", "[Global]\nComPort=256\n", 256},
        {"after a UTF-8 byte order mark", "\xEF\xBB\xBF[Global]\r\nComPort=5\r\n", 5},
        {"a byte order mark only at the start", "x=1\n\xEF\xBB\xBF[Global]\nComPort=5\n", -1},
        {"out of range values are read as they are", "[Global]\nComPort=257\n", 257},
        {"zero", "[Global]\nComPort=0\n", 0},
        {"negative", "[Global]\nComPort=-3\n", -3},
        {"plus sign", "[Global]\nComPort=+5\n", 5},
        {"0x hex", "[Global]\nComPort=0x10\n", 16},
        {"0X hex", "[Global]\nComPort=0X1f\n", 31},
        {"dollar hex", "[Global]\nComPort=$10\n", 16},
        {"letters", "[Global]\nComPort=abc\n", -1},
        {"number then letters", "[Global]\nComPort=12x\n", -1},
        {"two numbers", "[Global]\nComPort=1 2\n", -1},
        {"bare 0x", "[Global]\nComPort=0x\n", -1},
        {"bare dollar", "[Global]\nComPort=$\n", -1},
        {"signed hex", "[Global]\nComPort=-0x10\n", -1},
        {"double sign", "[Global]\nComPort=--3\n", -1},
        {"beyond 32 bits", "[Global]\nComPort=4294967297\n", -1},
        {"empty value", "[Global]\nComPort=\n", -1},
        {"blanks only", "[Global]\nComPort=  \t\n", -1},
        {"blanks around names and value", "  [ Global ]  \n\t ComPort \t=  42 \n", 42},
        {"names in any case, CRLF", "[GLOBAL]\r\ncomport=9\r\n", 9},
        {"quoted value", "[Global]\nComPort=\"7\"\n", 7},
        {"no line end at the end", "[Global]\nComPort=11", 11},
        {"missing section", "[Other]\nComPort=5\n", -1},
        {"missing key", "[Global]\nPort=5\n", -1},
        {"key before any section", "ComPort=5\n[Global]\n", -1},
        {"key in the next section", "[Global]\n[Other]\nComPort=5\n", -1},
        {"commented out", "[Global]\n;ComPort=5\n", -1},
        {"first of two keys", "[Global]\nComPort=3\nComPort=4\n", 3},
        {"section given twice", "[Global]\nA=1\n[Other]\nComPort=8\n[global]\nComPort=6\n", 6},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.contents) spit(file, c.contents);
        EXPECT_EQ(platform::readSettingInt(file, "Global", "ComPort", -1), c.expected) << c.what;
    }
}

TEST_F(SettingsFile, ReadsTextWithInnerBlanksAndMissesUnreadableFiles) {
    spit(file, "[Global]\nName =  two  words \n");
    EXPECT_EQ(platform::readSetting(file, "global", "NAME"), "two  words");
    EXPECT_EQ(platform::readSetting(file, "Global", "Other"), std::nullopt);
    EXPECT_EQ(platform::readSetting(dir.path, "Global", "Name"), std::nullopt);  // a directory
}

struct WriteCase {
    const char* what;
    const char* before;  // nullptr: no file
    const char* after;
};

TEST_F(SettingsFile, WriteChangesOnlyTheOneLine) {
    const WriteCase cases[] = {
        {"no file", nullptr, "[Global]\nComPort=7\n"},
        {"empty file", "", "[Global]\nComPort=7\n"},
        {"replaced in place, CRLF and neighbours kept",
         "; settings\r\n\r\n[Other]\r\nComPort=2\r\n\r\n[ global ]\r\n  x = 1 \r\ncomport = 3 \r\nz=2\r\n\r\n; end",
         "; settings\r\n\r\n[Other]\r\nComPort=2\r\n\r\n[ global ]\r\n  x = 1 \r\nComPort=7\r\nz=2\r\n\r\n; end"},
        {"added after the section's last entry",
         "[Global]\nA=1\nB=2\n\n; next\n[Other]\nC=3\n",
         "[Global]\nA=1\nB=2\nComPort=7\n\n; next\n[Other]\nC=3\n"},
        {"added under a header with no entries", "[Global]\n[Other]\n", "[Global]\nComPort=7\n[Other]\n"},
        {"header is the last line without a line end", "x=1\r\n[Global]", "x=1\r\n[Global]\r\nComPort=7\r\n"},
        {"section appended, file's line ends used", "[Other]\r\nA=1", "[Other]\r\nA=1\r\n[Global]\r\nComPort=7\r\n"},
        {"only the first of two keys", "[Global]\nComPort=1\nComPort=2\n", "[Global]\nComPort=7\nComPort=2\n"},
        {"commented key stays a comment", "[Global]\n;ComPort=1\n", "[Global]\nComPort=7\n;ComPort=1\n"},
        {"mixed line ends stay mixed", "[A]\r\nx=1\n[Global]\nComPort=1\r\ny=2\n",
         "[A]\r\nx=1\n[Global]\nComPort=7\r\ny=2\n"},
        {"a byte order mark stays, and the section is found behind it", "\xEF\xBB\xBF[Global]\r\nComPort=1\r\n",
         "\xEF\xBB\xBF[Global]\r\nComPort=7\r\n"},
        {"a byte order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Global]\nComPort=7\n"},
        {"a second byte order mark is text of the first line, and stays",
         "\xEF\xBB\xBF\xEF\xBB\xBF[Global]\r\nComPort=1\r\n",
         "\xEF\xBB\xBF\xEF\xBB\xBF[Global]\r\nComPort=1\r\n[Global]\r\nComPort=7\r\n"},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.before) spit(file, c.before);
        ASSERT_TRUE(platform::writeSetting(file, "Global", "ComPort", "7")) << c.what;
        EXPECT_EQ(slurp(file), c.after) << c.what;
        EXPECT_EQ(platform::readSettingInt(file, "Global", "ComPort", 0), 7) << c.what;
    }
}

TEST_F(SettingsFile, WriteRefusesNamesAndValuesTheFileCouldNotHold) {
    const std::string before = "[Global]\nComPort=3\n";
    spit(file, before);
    EXPECT_FALSE(platform::writeSetting(file, "Global", "Com=Port", "7"));
    EXPECT_FALSE(platform::writeSetting(file, "Glo]bal", "ComPort", "7"));
    EXPECT_FALSE(platform::writeSetting(file, "Global", "ComPort", "7\n[Evil]"));
    EXPECT_FALSE(platform::writeSetting(file, "Global", "", "7"));
    EXPECT_EQ(slurp(file), before);
}

TEST_F(SettingsFile, WriteKeepsPermissionBitsAndLinks) {
    spit(file, "[Global]\nComPort=3\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string link = dir.path + "/link.INI";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);

    ASSERT_TRUE(platform::writeSetting(link, "Global", "ComPort", "9"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(file), "[Global]\nComPort=9\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the bits any new file of the user gets.
    const mode_t oldMask = ::umask(027);
    const std::string fresh = dir.path + "/fresh.INI";
    const bool wrote = platform::writeSetting(fresh, "Global", "ComPort", "1").ok();
    ::umask(oldMask);
    ASSERT_TRUE(wrote);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Swaps entries of the replacement's system call table for one test.
struct ScopedFileCalls {
    platform::posix::FileCalls saved = platform::posix::fileCalls();
    ~ScopedFileCalls() { platform::posix::fileCalls() = saved; }
};

ssize_t failWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int failSync(int) {
    errno = EIO;
    return -1;
}
int failRename(int, const char*, int, const char*) {
    errno = EXDEV;
    return -1;
}

TEST_F(SettingsFile, FailedReplacementLeavesTheOldFileAndNoLitter) {
    const std::string before = "; keep me\n[Global]\nComPort=3\n";
    struct Fault {
        const char* what;
        void (*apply)(platform::posix::FileCalls&);
    };
    const Fault faults[] = {
        {"disk full", [](platform::posix::FileCalls& c) { c.write = failWrite; }},
        {"flush fails", [](platform::posix::FileCalls& c) { c.fsync = failSync; }},
        {"rename fails", [](platform::posix::FileCalls& c) { c.renameat = failRename; }},
    };
    for (const auto& f : faults) {
        spit(file, before);
        ScopedFileCalls scope;
        f.apply(platform::posix::fileCalls());
        EXPECT_FALSE(platform::writeSetting(file, "Global", "ComPort", "7")) << f.what;
        EXPECT_EQ(slurp(file), before) << f.what;
        EXPECT_EQ(entriesOf(dir.path), std::vector<std::string>{"kt6143r.INI"}) << f.what;
    }
}

// One byte per call, and an interruption before each.
ssize_t tricklingWrite(int fd, const void* data, size_t size) {
    static bool interrupt = true;
    interrupt = !interrupt;
    if (!interrupt) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, size > 0 ? 1 : 0);
}

// Links in the directories of the path. Root saves through a link only
// where root owns it and the directory it leads to, so another user's link
// in their own directory cannot send root's file into root's directories;
// anyone else follows their own links as ever. Run as root and, in CI,
// again as nobody.
TEST_F(SettingsFile, LinksInTheDirectoriesOfThePathAreFollowedOnlyWhereRootOwnsThem) {
    const bool root = ::geteuid() == 0;
    const std::string secret = dir.path + "/secret", theirs = dir.path + "/theirs";
    fs::create_directories(secret);
    fs::create_directories(theirs);
    ASSERT_EQ(::symlink(secret.c_str(), (theirs + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), (dir.path + "/toTheirs").c_str()), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (dir.path + "/toSecret").c_str()), 0);
    if (root) {
        ASSERT_EQ(::lchown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown((theirs + "/dirlink").c_str(), 65534, 65534), 0);
    }
    const struct {
        std::string path;
        const char* refusal;  // as root; nullptr: saved
        std::string lands;
    } cases[] = {
        {theirs + "/dirlink/kt6143r.INI", "/theirs/dirlink is a link that belongs to another user",
         secret + "/kt6143r.INI"},
        {dir.path + "/toTheirs/kt6143r.INI", "/toTheirs leads into a directory of another user",
         theirs + "/kt6143r.INI"},
        {dir.path + "/toSecret/kt6143r.INI", nullptr, secret + "/kt6143r.INI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove(c.lands);
        const platform::FileWrite w = platform::writeSetting(c.path, "Global", "ComPort", "7");
        if (root && c.refusal) {
            EXPECT_EQ(w.outcome, platform::FileWrite::Outcome::Refused);
            EXPECT_NE(w.reason.find(c.refusal), std::string::npos) << w.reason;
            EXPECT_FALSE(fs::exists(c.lands));
            EXPECT_TRUE(fs::is_empty(secret));
            continue;
        }
        ASSERT_TRUE(w) << w.reason;
        EXPECT_EQ(slurp(c.lands), "[Global]\nComPort=7\n");
    }
}

TEST_F(SettingsFile, ShortAndInterruptedWritesStillWriteEverything) {
    ScopedFileCalls scope;
    platform::posix::fileCalls().write = tricklingWrite;
    ASSERT_TRUE(platform::writeSetting(file, "Global", "ComPort", "123"));
    EXPECT_EQ(slurp(file), "[Global]\nComPort=123\n");
}

TEST_F(SettingsFile, WriteFailsWhereNothingCanBeWritten) {
    // A directory in the file's place cannot be read, so it is not replaced.
    EXPECT_FALSE(platform::writeSetting(dir.path, "Global", "ComPort", "7"));
    EXPECT_FALSE(platform::writeSetting(dir.path + "/missing/kt6143r.INI", "Global", "ComPort", "7"));
    EXPECT_FALSE(platform::writeSetting("", "Global", "ComPort", "7"));
}

// Files a save must leave alone. The foreign file stands for a system file
// that a planted link leads to; it must come out byte for byte as it was,
// and the refusal must say what was wrong.
TEST_F(SettingsFile, WriteRefusesFilesItMayNotReplace) {
    const bool root = ::geteuid() == 0;
    const std::string foreignBytes = "root:x:0:0::/root:/bin/sh\n";
    struct Case {
        const char* what;
        bool needsRoot;  // giving a file or link away takes root
        // Plants the hostile setup at `ini`; `foreign` is the file to protect.
        void (*plant)(const std::string& ini, const std::string& foreign);
        const char* reasonEnd;  // how the refusal ends
    };
    const Case cases[] = {
        {"our link to a file of another user", true,
         [](const std::string& ini, const std::string& foreign) {
             ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::symlink(foreign.c_str(), ini.c_str()), 0);
         },
         " belongs to another user"},
        {"another user's link to our file", true,
         [](const std::string& ini, const std::string& foreign) {
             ASSERT_EQ(::symlink(foreign.c_str(), ini.c_str()), 0);
             ASSERT_EQ(::lchown(ini.c_str(), 65534, 65534), 0);
         },
         " is a link that belongs to another user"},
        {"a chain whose last link leads to a file of another user", true,
         [](const std::string& ini, const std::string& foreign) {
             ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::symlink(foreign.c_str(), (ini + ".2").c_str()), 0);
             ASSERT_EQ(::symlink("kt6143r.INI.2", ini.c_str()), 0);
         },
         " belongs to another user"},
        {"read-only settings file", false,
         [](const std::string& ini, const std::string& foreign) {
             spit(ini, slurp(foreign));
             ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
         },
         " is read-only"},
        {"our link to a read-only file", false,
         [](const std::string& ini, const std::string& foreign) {
             ASSERT_EQ(::chmod(foreign.c_str(), 0444), 0);
             ASSERT_EQ(::symlink(foreign.c_str(), ini.c_str()), 0);
         },
         " is read-only"},
        {"directory in the file's place", false,
         [](const std::string& ini, const std::string&) { fs::create_directory(ini); }, " is not a regular file"},
        {"dangling link", false,
         [](const std::string& ini, const std::string& foreign) {
             fs::remove(foreign);
             ASSERT_EQ(::symlink(foreign.c_str(), ini.c_str()), 0);
         },
         ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;
        TempDir place;
        ASSERT_FALSE(place.path.empty());
        const std::string ini = place.path + "/kt6143r.INI";
        const std::string foreign = place.path + "/passwd";
        spit(foreign, foreignBytes);
        c.plant(ini, foreign);
        const auto before = entriesOf(place.path);

        const platform::FileWrite r = platform::writeSetting(ini, "Global", "ComPort", "7");
        EXPECT_EQ(r.outcome, platform::FileWrite::Outcome::Refused) << r.reason;
        EXPECT_TRUE(r.reason.size() >= std::strlen(c.reasonEnd) &&
                    r.reason.compare(r.reason.size() - std::strlen(c.reasonEnd), std::string::npos, c.reasonEnd) == 0)
            << r.reason;
        if (fs::exists(foreign)) {
            EXPECT_EQ(slurp(foreign), foreignBytes);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(foreign))) << "the link's target was made";
        }
        EXPECT_EQ(entriesOf(place.path), before) << "litter or a replaced entry";
        EXPECT_FALSE(platform::replaceWholeFile(ini, "x"));
        if (fs::exists(foreign)) {
            EXPECT_EQ(slurp(foreign), foreignBytes);
        }
    }
}

TEST_F(SettingsFile, WriteIntoReadOnlyDirectoryFailsAndKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string before = "[Global]\nComPort=3\n";
    spit(file, before);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0500), 0);
    EXPECT_FALSE(platform::writeSetting(file, "Global", "ComPort", "7"));
    ::chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(slurp(file), before);
}

TEST(MemoryFiles, SettingsAreReadAndWrittenInMemoryAndNoFileIsTouched) {
    platform::MemoryFiles files{{"/nowhere/a.INI", "\xEF\xBB\xBF[Global]\r\nComPort=4\r\n"}};
    platform::useMemoryFiles(&files);
    EXPECT_EQ(platform::readSettingInt("/nowhere/a.INI", "Global", "ComPort", 1), 4);
    EXPECT_TRUE(platform::writeSetting("/nowhere/a.INI", "Global", "ComPort", "9"));
    EXPECT_TRUE(platform::writeSetting("/nowhere/b.INI", "Ports", "COM1", "sim"));
    std::string bytes;
    EXPECT_EQ(platform::readWholeFile("/nowhere/c.INI", bytes), platform::FileRead::Missing);
    platform::useMemoryFiles(nullptr);
    EXPECT_EQ(files.at("/nowhere/a.INI"), "\xEF\xBB\xBF[Global]\r\nComPort=9\r\n");
    EXPECT_EQ(files.at("/nowhere/b.INI"), "[Ports]\nCOM1=sim\n");
    EXPECT_FALSE(fs::exists("/nowhere"));
}

TEST_F(SettingsFile, ReadWholeFileTellsMissingFromUnreadableAndWhy) {
    std::string bytes = "junk";
    EXPECT_EQ(platform::readWholeFile(file, bytes), platform::FileRead::Missing);
    EXPECT_TRUE(bytes.empty());

    const std::string fifo = dir.path + "/fifo", loop = dir.path + "/loop", big = dir.path + "/big.INI";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
    spit(big, std::string(platform::kWholeFileLimit + 1, 'x'));
    const struct {
        std::string path, reason;
    } cases[] = {
        {dir.path, "it is a directory"},
        {fifo, "it is a FIFO, not a regular file"},  // and the read does not hang
        {loop, "it leads through a loop of symbolic links"},
        {"/dev/zero", "it is a device, not a regular file"},
        {big, "it is larger than 1 MiB, more than any settings file holds"},
    };
    for (const auto& c : cases) {
        std::string why;
        bytes = "junk";
        EXPECT_EQ(platform::readWholeFile(c.path, bytes, &why), platform::FileRead::Failed) << c.path;
        EXPECT_EQ(why, c.reason);
        EXPECT_TRUE(bytes.empty());
    }

    // The null device is an empty file: no settings.
    std::string why = "stale";
    EXPECT_EQ(platform::readWholeFile("/dev/null", bytes, &why), platform::FileRead::Ok);
    EXPECT_EQ(why, "");
    EXPECT_EQ(platform::readSettingInt("/dev/null", "Global", "ComPort", 4), 4);
    // Up to the bound a file is read whole.
    spit(big, std::string(platform::kWholeFileLimit - 10, ';') + "\n[G]\nx=5\n");
    EXPECT_EQ(platform::readSettingInt(big, "G", "x", 0), 5);
}

// A file past the bound is not read, so it is not replaced either.
TEST_F(SettingsFile, AFileLargerThanAnySettingsFileIsLeftAsItIs) {
    const std::string before = "[Global]\nComPort=3\n" + std::string(platform::kWholeFileLimit, ';');
    spit(file, before);
    EXPECT_EQ(platform::readSettingInt(file, "Global", "ComPort", 1), 1);
    const platform::FileWrite w = platform::writeSetting(file, "Global", "ComPort", "7");
    EXPECT_EQ(w.outcome, platform::FileWrite::Outcome::Refused);
    EXPECT_EQ(w.reason, file + " cannot be read (it is larger than 1 MiB, more than any settings file holds)");
    EXPECT_EQ(slurp(file), before);
}

}  // namespace
