// Waiting for a port's device in virtual time: the machine is a fake
// survey, and the watch a fake whose change comes at a tick of the test's
// choosing, so a heartbeat jumps straight to it.
#include <gtest/gtest.h>

#include "fakeSurvey.h"
#include "platform/heartbeat.h"
#include "platform/serialPorts.h"
#include "platform/tick.h"
#include "shell/portArrival.h"

namespace {

using Status = shell::PortArrival::Status;

struct FakeWatch : platform::DeviceWatch {
    std::optional<std::uint32_t>* changeAt;
    int* taken;
    std::string slow;  // what slowLook() says
    FakeWatch(std::optional<std::uint32_t>* at, int* t) : changeAt(at), taken(t) {}
    platform::InputWait prepareWait() override {
        platform::InputWait w;
        w.dueTick = *changeAt;
        return w;
    }
    bool takeChanges() override {
        ++*taken;
        if (!*changeAt || static_cast<std::int32_t>(platform::tickCount() - **changeAt) < 0) return false;
        changeAt->reset();
        return true;
    }
    std::string slowLook() const override { return slow; }
};

struct ArrivalRig {
    platform::ManualClock clock{5000};
    platform::ScopedClock scoped{clock};
    FakeSurvey machine;
    std::optional<std::uint32_t> changeAt;  // the fake watch's next change
    int watchesMade = 0, taken = 0;
    std::vector<std::string> watchedPaths;
    bool refuseWatch = false;
    std::string slowLook;  // what the watches made say of themselves
    shell::PortPlan plan;
    platform::Heartbeat heart;

    shell::DeviceWatchMaker maker() {
        return [this](const std::vector<std::string>& paths, std::string& why) -> std::unique_ptr<platform::DeviceWatch> {
            if (refuseWatch) {
                why = "inotify_init1: Too many open files";
                return nullptr;
            }
            ++watchesMade;
            watchedPaths = paths;
            auto w = std::make_unique<FakeWatch>(&changeAt, &taken);
            w->slow = slowLook;
            return w;
        };
    }
    // The way a front end waits: sleep on the arrival until it changes.
    Status waitForIt(shell::PortArrival& a, std::uint32_t maxMs) {
        Status s = a.look();
        const std::uint32_t start = platform::tickCount();
        while ((s == Status::Absent || s == Status::Settling) && platform::tickCount() - start < maxMs) {
            const platform::InputWait in = a.prepareWait();
            platform::Heartbeat::Wait w;
            w.inputs = {&in, 1};
            w.wakeable = false;
            w.timeoutMs = maxMs - (platform::tickCount() - start);
            if (heart.wait(w).never) break;
            if (!pending.empty() && changeAt && static_cast<std::int32_t>(platform::tickCount() - *changeAt) >= 0) {
                plug(pending);
                pending.clear();
            }
            s = a.changed();
        }
        return s;
    }
    void plug(const std::string& path) { machine.alsoPresent.push_back(path); }
    // The device is plugged in at `tick`, and the watch hears of it then.
    void plugAt(const std::string& path, std::uint32_t tick) {
        changeAt = tick;
        pending = path;
    }
    std::string pending;
};

TEST(PortArrival, ADeviceThatAppearsLaterIsPresentOnceItHasSettled) {
    ArrivalRig r;
    shell::PortArrival a(3, r.plan, r.machine.survey, r.maker());
    const std::uint32_t t0 = platform::tickCount();
    EXPECT_EQ(a.look(), Status::Absent);
    EXPECT_EQ(a.device().path, platform::defaultPortPath(3));
    EXPECT_EQ(r.watchedPaths, (std::vector<std::string>{platform::defaultPortPath(3)}));
    // Nothing would ever change: the wait says so instead of hanging.
    platform::InputWait in = a.prepareWait();
    platform::Heartbeat::Wait w;
    w.inputs = {&in, 1};
    w.wakeable = false;
    EXPECT_TRUE(r.heart.wait(w).never);

    // Something else changes first, then the adapter is plugged in at +2 s.
    r.changeAt = t0 + 700;
    EXPECT_EQ(r.waitForIt(a, 1000), Status::Absent);
    r.plugAt(platform::defaultPortPath(3), t0 + 2000);
    EXPECT_EQ(r.waitForIt(a, 60000), Status::Present);
    EXPECT_EQ(platform::tickCount() - t0, 2000 + shell::kArrivalSettleMs);
    EXPECT_EQ(r.watchesMade, 1);
    EXPECT_GE(r.taken, 2);
    // Present from then on, with no watch held.
    EXPECT_EQ(a.look(), Status::Present);
    EXPECT_EQ(r.watchesMade, 1);
}

TEST(PortArrival, PresentAtOnceWhatNeedsNoWaitAndAgainAfterItLeaves) {
    ArrivalRig r;
    r.plug(platform::defaultPortPath(1));
    shell::PortArrival there(1, r.plan, r.machine.survey, r.maker());
    EXPECT_EQ(there.look(), Status::Present);
    EXPECT_EQ(r.watchesMade, 0);  // no settle time either

    // Pulled between two units: waited for again.
    r.machine.alsoPresent.clear();
    EXPECT_EQ(there.look(), Status::Absent);
    EXPECT_EQ(r.watchesMade, 1);

    shell::PortPlan simulated;
    simulated.simulate = true;
    EXPECT_EQ(shell::PortArrival(4, simulated, r.machine.survey, r.maker()).look(), Status::Present);
    shell::PortPlan outOfRange;
    EXPECT_EQ(shell::PortArrival(0, outOfRange, r.machine.survey, r.maker()).look(), Status::Present);

    r.refuseWatch = true;
    shell::PortArrival unwatchable(7, r.plan, r.machine.survey, r.maker());
    EXPECT_EQ(unwatchable.look(), Status::CannotWatch);
    EXPECT_EQ(unwatchable.why(), "inotify_init1: Too many open files");
}

TEST(PortArrival, ADeviceThatComesWhileTheWatchIsMadeStillSettlesAndOneThatLeavesAgainIsAbsent) {
    ArrivalRig r;
    shell::DeviceWatchMaker inner = r.maker();
    // The adapter appears between the first look and the watch.
    shell::PortArrival a(2, r.plan, r.machine.survey, [&](const std::vector<std::string>& p, std::string& why) {
        r.plug(platform::defaultPortPath(2));
        return inner(p, why);
    });
    const std::uint32_t t0 = platform::tickCount();
    EXPECT_EQ(a.look(), Status::Settling);
    r.machine.alsoPresent.clear();  // and is gone again before it settled
    r.changeAt = t0 + 100;
    EXPECT_EQ(r.waitForIt(a, 400), Status::Absent);
    r.plugAt(platform::defaultPortPath(2), t0 + 600);
    EXPECT_EQ(r.waitForIt(a, 60000), Status::Present);
    EXPECT_EQ(platform::tickCount() - t0, 600 + shell::kArrivalSettleMs);
}

TEST(PortArrival, APathThatIsSomethingElseIsLeftToTheOpenAndASlowLookIsSaidOnce) {
    ArrivalRig r;
    // A FIFO or a folder where the device should be: never waited for.
    r.machine.noDevice.push_back(platform::defaultPortPath(5));
    shell::PortArrival other(5, r.plan, r.machine.survey, r.maker());
    EXPECT_EQ(other.look(), Status::Present);
    EXPECT_EQ(r.watchesMade, 0);

    r.slowLook = "inotify_add_watch /dev: No space left on device";
    shell::PortArrival a(6, r.plan, r.machine.survey, r.maker());
    EXPECT_EQ(a.look(), Status::Absent);
    EXPECT_EQ(a.newSlowLook(), r.slowLook);
    EXPECT_EQ(a.newSlowLook(), "");
    // Plugged, settled, pulled again: a new watch, not said again.
    r.plug(platform::defaultPortPath(6));
    EXPECT_EQ(a.changed(), Status::Settling);
    r.clock.advance(shell::kArrivalSettleMs);
    EXPECT_EQ(a.changed(), Status::Present);
    r.machine.alsoPresent.clear();
    EXPECT_EQ(a.look(), Status::Absent);
    EXPECT_EQ(r.watchesMade, 2);
    EXPECT_EQ(a.newSlowLook(), "") << "said once for the arrival's life";
}

}  // namespace
