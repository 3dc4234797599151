// The timer the windows use: ticks, and when its count starts afresh.

#include "Timer.h"
#include "ViewerFixture.h"

#include <memory>
#include <vector>

namespace quire::testing {
namespace {

TEST(TimerTest, AnEnabledTimerTicksRepeatedlyADisabledOneNever)
{
    Timer timer(20, false);
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    RunFor(100);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(timer.CountStartedAt(), 0);

    timer.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }));
    timer.SetEnabled(false);
    int ticksWhenDisabled = ticks;
    RunFor(100);
    EXPECT_EQ(ticks, ticksWhenDisabled);
}

TEST(TimerTest, EnablingARunningTimerKeepsItsCountSettingTheIntervalRestartsIt)
{
    Timer timer(60000, true);
    gint64 started = timer.CountStartedAt();
    ASSERT_NE(started, 0);
    RunFor(5);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.CountStartedAt(), started);
    timer.SetInterval(30000);
    EXPECT_GT(timer.CountStartedAt(), started);
    EXPECT_EQ(timer.Interval(), 30000u);
}

TEST(TimerTest, AHandlerMayDisableOrRestartItsOwnTimer)
{
    Timer timer(10, true);
    int ticks = 0;
    timer.OnTimer = [&] {
        ++ticks;
        timer.SetEnabled(false);
        timer.SetInterval(15);
    };
    ASSERT_TRUE(RunUntil([&] { return ticks == 1; }));
    RunFor(80);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 15u);

    timer.OnTimer = [&] {
        ++ticks;
        if (ticks == 2)
            timer.SetInterval(10);
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 4; }));
}

// A handler that ends its timer's owner: the tick touches nothing of the
// timer after that (a sanitizer build catches a read of the freed timer), and
// no tick comes again.
TEST(TimerTest, AHandlerMayDestroyItsOwnTimer)
{
    struct Owner {
        Timer Ticking { 10, true };
        std::vector<int> Payload = std::vector<int>(64, 7);
    };
    auto owner = std::make_unique<Owner>();
    int ticks = 0;
    int payloadSeen = 0;
    owner->Ticking.OnTimer = [&ticks, &payloadSeen, &owner, payload = owner->Payload] {
        ++ticks;
        owner.reset();
        // The handler's own captures are still there after its timer went.
        payloadSeen = static_cast<int>(payload.size());
    };
    ASSERT_TRUE(RunUntil([&] { return ticks == 1; }));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(payloadSeen, 64);
    RunFor(80);
    EXPECT_EQ(ticks, 1);
}

}
}
