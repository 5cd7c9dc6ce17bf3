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

}  // namespace
