// The device watch on Linux, with real inotify over a directory of the
// test's own: each wait is bounded, and the events come at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/deviceWatch.h"
#include "platform/heartbeat.h"
#include "platform/osError.h"
#include "platform/posix/inotifyCalls.h"
#include "platform/tick.h"

namespace {

namespace fs = std::filesystem;

struct WatchRig {
    fs::path root = fs::temp_directory_path() / ("kt-watch-" + std::to_string(::getpid()));
    fs::path device = root / "serial" / "by-id" / "usb-Kt_Test-if00-port0";
    std::unique_ptr<platform::DeviceWatch> watch;
    platform::Heartbeat heart;

    WatchRig() {
        fs::remove_all(root);
        fs::create_directories(root);
        std::string why;
        watch = platform::makeSystemDeviceWatch({device.string()}, why);
        EXPECT_TRUE(watch) << why;
    }
    ~WatchRig() { fs::remove_all(root); }

    // Whether the watch ended a wait of at most `ms`; takes its changes.
    bool changed(std::uint32_t ms) {
        const platform::InputWait in = watch->prepareWait();
        platform::Heartbeat::Wait w;
        w.timeoutMs = ms;
        w.inputs = {&in, 1};
        w.wakeable = false;
        const bool ready = heart.wait(w).inputs != 0;
        if (ready) watch->takeChanges();
        return ready;
    }
};

TEST(DeviceWatchPosix, FollowsTheDeviceThroughDirectoriesThatComeAndGo) {
    WatchRig r;
    ASSERT_TRUE(r.watch);
    EXPECT_FALSE(r.changed(0));
    fs::create_directory(r.root / "serial");  // the nearest parent is watched
    EXPECT_TRUE(r.changed(2000));
    fs::create_directory(r.root / "serial" / "by-id");
    EXPECT_TRUE(r.changed(2000));
    EXPECT_FALSE(r.changed(0)) << "every event was taken";

    std::ofstream(r.device).put('x');
    EXPECT_TRUE(r.changed(2000));
    ::chmod(r.device.c_str(), 0660);  // udev giving the node its group
    EXPECT_TRUE(r.changed(2000));
    // The watch has moved down: the parent's entries no longer wake it.
    std::ofstream(r.root / "unrelated").put('x');
    EXPECT_FALSE(r.changed(50));
    fs::remove(r.device);
    EXPECT_TRUE(r.changed(2000));

    // The directory goes: the watch moves up again.
    fs::remove(r.root / "serial" / "by-id");
    EXPECT_TRUE(r.changed(2000));
    while (r.changed(0)) {
    }
    fs::create_directory(r.root / "serial" / "by-id");
    EXPECT_TRUE(r.changed(2000));
}

TEST(DeviceWatchPosix, AWaitEndsWhenTheDeviceAppearsNotAtItsLimit) {
    WatchRig r;
    ASSERT_TRUE(r.watch);
    fs::create_directories(r.device.parent_path());
    while (r.changed(0)) {
    }
    std::thread plug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(r.device).put('x');
    });
    const std::uint64_t inputsBefore = r.heart.stats().inputs;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.changed(10000));
    const auto waited = std::chrono::steady_clock::now() - t0;
    plug.join();
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(r.heart.stats().inputs - inputsBefore, 1u);
}

// The system refusing the watch, through the call table: the watch looks
// once a second in virtual time instead of sleeping for ever, says why,
// and is told again once the system gives the watch back.
struct RefusedRig {
    platform::ManualClock clock{5000};
    platform::ScopedClock scoped{clock};
    int refuseInit = 0;   // errno for inotify_init1, 0: the real call
    int refuseWatch = 0;  // errno for inotify_add_watch, 0: the real call
    int inits = 0, watches = 0;
    fs::path root = fs::temp_directory_path() / ("kt-refused-" + std::to_string(::getpid()));
    platform::Heartbeat heart;

    RefusedRig() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~RefusedRig() { fs::remove_all(root); }

    platform::posix::InotifyCalls calls() {
        platform::posix::InotifyCalls c = platform::posix::realInotifyCalls();
        c.init1 = [this](int flags) {
            ++inits;
            if (refuseInit == 0) return platform::posix::realInotifyCalls().init1(flags);
            errno = refuseInit;
            return -1;
        };
        c.addWatch = [this](int fd, const char* path, std::uint32_t mask) {
            ++watches;
            if (refuseWatch == 0) return platform::posix::realInotifyCalls().addWatch(fd, path, mask);
            errno = refuseWatch;
            return -1;
        };
        return c;
    }

    // A wait on the watch, as a heartbeat sleeps on it: true when it ended
    // for the watch (and takeChanges() had something).
    bool waitOn(platform::DeviceWatch& watch, std::uint32_t limitMs) {
        const platform::InputWait in = watch.prepareWait();
        platform::Heartbeat::Wait w;
        w.timeoutMs = limitMs;
        w.inputs = {&in, 1};
        w.wakeable = false;
        const platform::Heartbeat::Woke woke = heart.wait(w);
        return woke.inputs != 0 && watch.takeChanges();
    }
};

TEST(DeviceWatchRefused, UsedUpWatchesOrInstancesLookOnceASecondUntilTheSystemGivesThemBack) {
    struct Case {
        const char* name;
        int initErrno, watchErrno;
        const char* said;
    };
    for (const Case& c : {Case{"watches used up", 0, ENOSPC, "inotify_add_watch "},
                          Case{"instances used up", EMFILE, 0, "inotify_init1: "}}) {
        SCOPED_TRACE(c.name);
        RefusedRig r;
        r.refuseInit = c.initErrno;
        r.refuseWatch = c.watchErrno;
        std::string why;
        auto watch = platform::posix::makeInotifyDeviceWatch({(r.root / "ttyKT0").string()}, r.calls(), why);
        ASSERT_TRUE(watch);
        EXPECT_EQ(why, watch->slowLook());
        EXPECT_EQ(why.rfind(c.said, 0), 0u) << why;
        EXPECT_NE(why.find(platform::osErrorText(c.initErrno ? c.initErrno : c.watchErrno)), std::string::npos) << why;

        // Not a busy poll: the wait has a due tick a second on, and nothing
        // before it counts as a change.
        const std::uint32_t t0 = platform::tickCount();
        const platform::InputWait in = watch->prepareWait();
        ASSERT_TRUE(in.dueTick);
        EXPECT_EQ(*in.dueTick - t0, platform::kSlowLookMs);
        EXPECT_FALSE(in.pollOnly);
        EXPECT_FALSE(watch->takeChanges());
        EXPECT_TRUE(r.waitOn(*watch, 60000));
        EXPECT_EQ(platform::tickCount() - t0, platform::kSlowLookMs);
        EXPECT_TRUE(r.waitOn(*watch, 60000));
        EXPECT_EQ(platform::tickCount() - t0, 2 * platform::kSlowLookMs);
        EXPECT_FALSE(watch->slowLook().empty());

        // Given back: the next look watches again, and from then on only a
        // change ends a wait.
        r.refuseInit = r.refuseWatch = 0;
        EXPECT_TRUE(r.waitOn(*watch, 60000));
        EXPECT_EQ(watch->slowLook(), "");
        EXPECT_FALSE(watch->prepareWait().dueTick);
        EXPECT_NE(watch->prepareWait().handle, platform::kNoHandle);
        const platform::InputWait idle = watch->prepareWait();
        platform::Heartbeat::Wait w;
        w.inputs = {&idle, 1};
        w.wakeable = false;
        EXPECT_TRUE(r.heart.wait(w).never) << "nothing but a change could end it";
        std::ofstream(r.root / "ttyKT0").put('x');
        EXPECT_TRUE(r.waitOn(*watch, 0));
    }
}

TEST(DeviceWatchRefused, AWatchRefusedLaterTurnsTheSlowLookOnThen) {
    RefusedRig r;
    std::string why;
    auto watch = platform::posix::makeInotifyDeviceWatch({(r.root / "by-id" / "usb-Kt").string()}, r.calls(), why);
    EXPECT_EQ(why, "");
    // by-id appears, and its watch is refused: the parent's watch still
    // told of it, and the device inside will be looked for.
    r.refuseWatch = ENOSPC;
    fs::create_directory(r.root / "by-id");
    EXPECT_TRUE(r.waitOn(*watch, 0));
    EXPECT_EQ(watch->slowLook(), "inotify_add_watch " + (r.root / "by-id").string() + ": " + platform::osErrorText(ENOSPC));
    const std::uint32_t t0 = platform::tickCount();
    EXPECT_TRUE(r.waitOn(*watch, 60000));
    EXPECT_EQ(platform::tickCount() - t0, platform::kSlowLookMs);
}

}  // namespace
