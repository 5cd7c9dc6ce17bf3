#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "cli/exitStatus.h"
#include "cli/options.h"
#include "platform/printable.h"
#include "platform/wholeFile.h"

namespace {

using cli::Action;
using cli::parseArguments;
using cli::Verbosity;

TEST(CliOptions, NoArgumentsWriteOneRadioOnTheDefaultPort) {
    const auto r = parseArguments({});
    EXPECT_EQ(r.action, Action::Run);
    // An unnamed port is a state of its own and not a number, so later code can tell it from a
    // port the user asked for.
    EXPECT_FALSE(r.options.port.has_value());
    EXPECT_EQ(r.options.count, 1);
    EXPECT_FALSE(r.options.simulate);
    EXPECT_FALSE(r.options.noWait);
    EXPECT_FALSE(r.options.keepGoing);
    EXPECT_EQ(r.options.timeoutSeconds, 0u);  // no watchdog unless asked for
    EXPECT_EQ(r.options.verbosity, Verbosity::Normal);
}

TEST(CliOptions, EveryOptionReachesTheResult) {
    const auto r = parseArguments({"--port", "256", "--count=3", "--no-wait", "--trace", "t.log",
                                   "--report=r.jsonl", "-v", "--simulate=boot silent", "--keep-going",
                                   "--timeout", "86400", "--trace-max", "3", "--station-record", "off"});
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.port, 256);
    EXPECT_EQ(r.options.count, 3);
    EXPECT_TRUE(r.options.noWait);
    EXPECT_EQ(r.options.traceFile, "t.log");
    EXPECT_EQ(r.options.reportFile, "r.jsonl");
    EXPECT_EQ(r.options.verbosity, Verbosity::Verbose);
    EXPECT_TRUE(r.options.simulate);
    EXPECT_EQ(r.options.faults, "boot silent");
    EXPECT_TRUE(r.options.keepGoing);
    EXPECT_EQ(r.options.timeoutSeconds, 86400u);
    EXPECT_EQ(r.options.traceMaxBytes, 3u * 1024 * 1024);
    EXPECT_EQ(r.options.stationRecord, false);
    EXPECT_EQ(parseArguments({"--count", "0"}).options.count, 0);  // until stopped
    EXPECT_EQ(parseArguments({}).options.stationRecord, std::nullopt);

    const auto d = parseArguments({"--device", "/dev/serial/by-id/usb-x", "-q"});
    ASSERT_EQ(d.action, Action::Run) << d.error;
    EXPECT_EQ(d.options.device, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(d.options.verbosity, Verbosity::Quiet);

    const auto s = parseArguments({"--simulate"});
    EXPECT_TRUE(s.options.simulate);
    EXPECT_EQ(s.options.faults, "");
}

TEST(CliOptions, InformationalActions) {
    EXPECT_EQ(parseArguments({"--help"}).action, Action::Help);
    // An error outranks a request for help, even when the wrong word comes after it.
    EXPECT_EQ(parseArguments({"-h", "--bogus-after"}).action, Action::UsageError);  // bad words still count
    EXPECT_EQ(parseArguments({"--port", "3", "-h"}).action, Action::Help);
    EXPECT_EQ(parseArguments({"--version"}).action, Action::Version);
    EXPECT_EQ(parseArguments({"-V"}).action, Action::Version);
    EXPECT_EQ(parseArguments({"--list-ports"}).action, Action::ListPorts);
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--port", "0"}, "invalid port number '0' (1 to 256)"},
        {{"--port", "257"}, "invalid port number '257' (1 to 256)"},
        {{"--port", "-1"}, "invalid port number '-1' (1 to 256)"},
        {{"--port", "3x"}, "invalid port number '3x' (1 to 256); to open a device by its name or path, use --device 3x"},
        {{"--port", " 3"}, "invalid port number ' 3' (1 to 256); to open a device by its name or path, use --device  3"},
        {{"-p", "/dev/ttyUSB0"},
         "invalid port number '/dev/ttyUSB0' (1 to 256); to open a device by its name or path, use --device /dev/ttyUSB0"},
        {{"-p"}, "option requires an argument -- 'p'"},
        {{"--json"}, "option '--json' goes with '--list-ports'"},
        {{"--config="}, "option '--config' needs a file name"},
        {{"--port", "99999999999"}, "invalid port number '99999999999' (1 to 256)"},
        {{"--port"}, "option '--port' requires an argument"},
        {{"--count", "-1"}, "invalid count '-1' (0 until stopped, or 1 to 999999)"},
        {{"--station-record", "no"}, "invalid --station-record 'no' (on or off)"},
        {{"--trace-max", "0"}, "invalid trace size '0' (1 to 1048576 MB)"},
        {{"--count", "1000000"}, "invalid count '1000000' (0 until stopped, or 1 to 999999)"},
        {{"--count="}, "invalid count '' (0 until stopped, or 1 to 999999)"},
        {{"--report"}, "option '--report' requires an argument"},
        {{"--timeout", "0"}, "invalid timeout '0' (1 to 86400 seconds)"},
        {{"--timeout", "86401"}, "invalid timeout '86401' (1 to 86400 seconds)"},
        {{"--timeout", "2.5"}, "invalid timeout '2.5' (1 to 86400 seconds)"},
        {{"--timeout"}, "option '--timeout' requires an argument"},
        {{"--device="}, "option '--device' needs a path"},
        {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--no-wait=yes"}, "option '--no-wait' doesn't allow an argument"},
        {{"COM3"}, "unexpected argument 'COM3'"},
        {{"--simulate", "boot"}, "unexpected argument 'boot'"},  // faults go after '='
        {{"-q", "-v"}, "options '-q' and '-v' exclude each other"},
        {{"--simulate", "--device", "/dev/ttyUSB0"}, "options '--simulate' and '--device' exclude each other"},
        {{"-qv"}, "options '-q' and '-v' exclude each other"},
        {{"-qx"}, "invalid option -- 'x'"},
        {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        {{"--port", "0", "--bogus"}, "invalid port number '0' (1 to 256)"},  // in the order of the words
        {{"--bogus", "--port", "0"}, "unrecognized option '--bogus'"},
        {{"COM3", "--bogus"}, "unrecognized option '--bogus'"},
        {{"--", "--port"}, "unexpected argument '--port'"},
        {{"--device", "usb:0403"},
         "--device: 'usb:0403' is no USB identity: write usb:VVVV:PPPP, usb:VVVV:PPPP:SERIAL or usb::SERIAL (VVVV and "
         "PPPP four hex digits)"},
        {{"--port", "auto", "--port", "2"}, "'--port auto' stands alone: no other --port, --device or --simulate with it"},
        {{"--port", "all", "--device", "sim"}, "'--port all' stands alone: no other --port, --device or --simulate with it"},
        {{"--port", "all", "--port", "auto"}, "'--port auto' stands alone: no other --port, --device or --simulate with it"},
        {{"--port", "auto", "--simulate"}, "'--port auto' stands alone: no other --port, --device or --simulate with it"},
    };
    for (const Case& c : cases) {
        const auto r = parseArguments(c.args);
        EXPECT_EQ(r.action, Action::UsageError) << c.args[0];
        EXPECT_EQ(r.error, c.message) << c.args[0];
    }
}

// The cable by what it is: an identity for one port, or every adapter.
TEST(CliOptions, PortsByUsbIdentityAutoAndAll) {
    const struct {
        std::vector<std::string> args;
        std::string device;
        bool all;
    } cases[] = {
        {{"--port", "auto"}, "auto", false},
        {{"-p", "AUTO"}, "auto", false},
        {{"--device", "auto"}, "auto", false},
        {{"--device", "usb:0403:6001:A10KX5Q"}, "usb:0403:6001:A10KX5Q", false},
        {{"--device", "usb::A10KX5Q"}, "usb::A10KX5Q", false},
        {{"--port", "all"}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto r = parseArguments(c.args);
        ASSERT_EQ(r.action, Action::Run) << r.error;
        EXPECT_EQ(r.options.device, c.device);
        EXPECT_EQ(r.options.allPorts, c.all);
        EXPECT_FALSE(r.options.port.has_value());
    }
}

// A word that could not be taken is quoted with its control bytes shown,
// so that an escape sequence in it cannot reach the terminal.
TEST(CliOptions, UsageErrorsShowTheControlBytesOfTheWordsTheyQuote) {
    const struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"--port", "1\x1b[2J"}, "use --device 1\\x1b[2J"},
        {{"--port", "1-2\x9b" "2J"}, "'1-2\\x9b2J'"},
        {{"--count", "\x1b]0;t\x07"}, "'\\x1b]0;t\\x07'"},
        {{"--timeout", "5\xc2\x9b"}, "'5\\xc2\\x9b'"},
        {{"--\x1b[2J"}, "'--\\x1b[2J'"},
        {{"-\x1b"}, "'\\x1b'"},
        {{"radio\r\x1b[K"}, "'radio\\x0d\\x1b[K'"},
    };
    for (const auto& c : cases) {
        const auto r = parseArguments(c.args);
        ASSERT_EQ(r.action, Action::UsageError) << c.shown;
        EXPECT_EQ(platform::printable(r.error), r.error);
        EXPECT_NE(r.error.find(c.shown), std::string::npos) << r.error;
    }
}

TEST(CliOptions, ShortFormsAndWindowsPortNames) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::int32_t> ports;
    };
    // A value may follow the letter directly (-p3) or come after a bundle, where -qp takes the
    // next word for p. The COM prefix is accepted in either case. A range is expanded and repeated
    // options add up in order, so "1-2" and then "COM9" give 1, 2, 9.
    const Case cases[] = {
        {{"-p", "3"}, {3}},        {{"-p3"}, {3}},          {{"-qp", "4"}, {4}},
        {{"-p", "COM3"}, {3}},     {{"--port=com7"}, {7}},  {{"-p", "1-2", "-p", "COM9"}, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        const auto r = parseArguments(c.args);
        // Fatal inside the loop, since the ports of a refused command line mean nothing; the rows
        // after it are then not tried.
        ASSERT_EQ(r.action, Action::Run) << c.args[0] << ": " << r.error;
        EXPECT_EQ(r.options.ports, c.ports) << c.args[0];
    }
    EXPECT_EQ(parseArguments({"-l"}).action, Action::ListPorts);
    // The same --json is a usage error without --list-ports, as the table of messages above shows.
    const auto j = parseArguments({"-l", "--json", "--config", "fixture.ini"});
    EXPECT_EQ(j.action, Action::ListPorts);
    EXPECT_TRUE(j.options.json);
    EXPECT_EQ(j.options.configFile, "fixture.ini");
}

// --config wins over $KT6143R_CONFIG, which wins over the window's file;
// a file the user named is marked so that a missing one is an error.
TEST(CliOptions, TheSettingsFileNamedOnTheCommandLineOrInTheEnvironment) {
    // One variable goes through all the calls. It is true when the loop below starts, so the false
    // expected there proves that chosenSettingsPath writes it each time and doesn't only set it.
    bool named = false;
    const auto withConfig = parseArguments({"--config", "/etc/fixture/line4.ini"});
    EXPECT_EQ(cli::chosenSettingsPath(withConfig.options, "/srv/other.ini", "/opt/kt/kt6143r-flash", named),
              "/etc/fixture/line4.ini");
    EXPECT_TRUE(named);
    const auto plain = parseArguments({});
    EXPECT_EQ(cli::chosenSettingsPath(plain.options, "/srv/other.ini", "/opt/kt/kt6143r-flash", named), "/srv/other.ini");
    EXPECT_TRUE(named);
    // A variable that is unset and one that is set but empty must act alike. The cast gives both
    // elements the type const char*; with a bare nullptr the list would have no common type to
    // deduce.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const std::string window = cli::chosenSettingsPath(plain.options, unset, "/opt/kt/kt6143r-flash", named);
        EXPECT_FALSE(named);
        // Only the file's name is checked, which leaves its directory open.
        EXPECT_NE(window.find("kt6143r.INI"), std::string::npos) << window;
    }
}

// A settings file the user names must be there and readable; the message
// says which way it was named and why it cannot be read.
TEST(CliOptions, ANamedSettingsFileThatCannotBeReadIsSaidWithItsReason) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kt-named-settings-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "big.ini").string(), good = (dir / "good.ini").string();
    std::ofstream(big, std::ios::binary) << std::string(platform::kWholeFileLimit + 1, ';');
    std::ofstream(good, std::ios::binary) << "[Global]\nComPort=2\n";
    const auto withConfig = parseArguments({"--config", "x"}).options;
    const cli::Options fromVariable;
    const std::string missing = (dir / "gone.ini").string();
    EXPECT_EQ(cli::namedSettingsProblem(withConfig, good), "");
    EXPECT_EQ(cli::namedSettingsProblem(withConfig, missing),
              "cannot read the settings file " + missing + " (--config): no such file");
    EXPECT_EQ(cli::namedSettingsProblem(fromVariable, big),
              "cannot read the settings file " + big +
                  " ($KT6143R_CONFIG): it is larger than 1 MiB, more than any settings file holds");
    const std::string folder = cli::namedSettingsProblem(withConfig, dir.string());
    EXPECT_EQ(folder.rfind("cannot read the settings file " + dir.string() + " (--config): it is a ", 0), 0u) << folder;
    std::filesystem::remove_all(dir);
}

TEST(CliOptions, UniquePrefixesAndValuesThatLookLikeOptions) {
    // A long name may be cut short as long as one option alone matches: --po, --sim, --rep and
    // --no do, while --ver fits both --verbose and --version and is refused above.
    const auto r = parseArguments({"--po", "4", "--sim=silent@block:3", "--rep", "-r.jsonl", "--no"});
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.port, 4);
    EXPECT_TRUE(r.options.simulate);
    EXPECT_EQ(r.options.faults, "silent@block:3");
    EXPECT_EQ(r.options.reportFile, "-r.jsonl");  // a required value is the next word, whatever it is
    EXPECT_TRUE(r.options.noWait);
    EXPECT_EQ(parseArguments({"--list"}).action, Action::ListPorts);
}

TEST(CliOptions, ParsingTwiceGivesTheSameResult) {
    // Nothing of one parse may leak into the next.
    const auto a = parseArguments({"--count", "2", "--port", "9"});
    const auto b = parseArguments({"--count", "2", "--port", "9"});
    EXPECT_EQ(a.options.count, b.options.count);
    EXPECT_EQ(a.options.port, b.options.port);
    // Two parses that go wrong in the same way would agree with each other, so one value is also
    // compared with what was typed.
    EXPECT_EQ(b.options.port, 9);
}

TEST(CliExitStatus, ErrorCodesMapToDistinctDocumentedStatuses) {
    struct Case {
        std::int32_t code;
        int status;
        const char* name;
    };
    // Codes 1 to 11 map to the code plus 10, so 3 gives 13. Anything outside shares 21 with code
    // 11, though 0 keeps a name of its own. Code 2 has no row here; the loop over all codes in the
    // next test covers its status.
    const Case cases[] = {
        {3, 13, "ComOpen"}, {4, 14, "Boot"},      {5, 15, "Bitrate"},   {6, 16, "FirmUpload"},
        {7, 17, "Product"}, {8, 18, "RomData"},   {9, 19, "WakeAgain"}, {11, 21, "Unknown"},
        {1, 11, "RomImage_Open"}, {10, 20, "MisMatch"},
        {0, 21, "None"},    {12, 21, "Unknown"},  {-4, 21, "Unknown"},  // outside the engine's codes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::exitStatusForError(c.code), c.status) << c.code;
        EXPECT_STREQ(cli::errorName(c.code), c.name) << c.code;
    }
    // The shell's convention of 128 plus the signal number: 128 + 2 = 130 and 128 + 15 = 143.
    EXPECT_EQ(cli::exitStatusForSignal(2), 130);
    EXPECT_EQ(cli::exitStatusForSignal(15), 143);
}

TEST(CliExitStatus, TableListsEveryStatusOnceAndHelpShowsIt) {
    std::set<int> seen;
    for (const auto& [status, meaning] : cli::exitTable()) EXPECT_TRUE(seen.insert(status).second) << status;
    for (int code = 1; code <= 11; ++code) EXPECT_TRUE(seen.count(cli::exitStatusForError(code))) << code;
    for (int s : {0, 1, 2, 3, 4, 129, 130, 143}) EXPECT_TRUE(seen.count(s)) << s;
    const std::string help = cli::usageText();
    EXPECT_NE(help.find("Exit status:"), std::string::npos);
    EXPECT_NE(help.find("   13  cannot open the COM port"), std::string::npos);
    EXPECT_NE(help.find("  130  "), std::string::npos);
}

}  // namespace
