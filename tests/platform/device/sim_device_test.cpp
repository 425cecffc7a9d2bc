/*
 * Checks the simulated device's clock and its queue of callbacks: At and After schedule a callback
 * for a device time, and Advance moves the clock to a given time and runs what has fallen due. A
 * device promise is settled by such a callback and read through its copies. The one SimDevice is
 * shared by the whole process, so the fixture resets it around each test. The last test lets the
 * engine's frame loop move the clock.
 */
#include "platform/device/sim_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/device_setup.h"

namespace morvelle {
namespace {

class SimDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { SimDevice::Get().Reset(); }
  void TearDown() override { SimDevice::Get().Reset(); }
  SimDevice& device = SimDevice::Get();
  std::vector<std::string> order;
};

TEST_F(SimDeviceTest, AnswersArriveWhenDueInTheOrderDueThenScheduled) {
  device.At(0.5, [&] { order.push_back("b"); });
  device.At(0.2, [&] { order.push_back("a"); });
  device.At(0.5, [&] { order.push_back("c"); });
  device.Advance(0.1);
  EXPECT_TRUE(order.empty());
  device.Advance(0.5);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(device.PendingAnswers(), 0u);
}

TEST_F(SimDeviceTest, AnAnswerDueWhileAnswersRunArrivesInTheSameFrame) {
  device.Advance(1.0);
  device.After(0.0, [&] {
    order.push_back("first");
    device.After(0.0, [&] { order.push_back("chained"); });
    device.After(0.3, [&] { order.push_back("later"); });
  });
  // Advancing to the time already reached still delivers: "chained" falls due at 1.0 and runs in
  // the same call, while "later" waits for 1.3.
  device.Advance(1.0);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "chained"}));
  device.Advance(1.3);
  EXPECT_EQ(order.back(), "later");
}

TEST_F(SimDeviceTest, TheClockNeverRunsBackwards) {
  device.Advance(2.0);
  device.Advance(1.0);
  EXPECT_DOUBLE_EQ(device.Now(), 2.0);
}

TEST_F(SimDeviceTest, APromiseIsSettledOnceAndSharedByItsCopies) {
  auto [promise, settle] = MakeDevicePromise<int>();
  DevicePromise<int> copy = promise;
  EXPECT_FALSE(copy.Done());
  // The init-capture is needed because lambdas cannot capture a structured binding by its plain
  // name before C++20.
  device.After(0.5, [settle = settle] { settle(7); });
  device.Advance(0.5);
  settle(9);
  ASSERT_TRUE(copy.Done());
  EXPECT_EQ(copy.Value(), 7);
}

TEST_F(SimDeviceTest, ResetForgetsPendingAnswersAndRunsServiceHooks) {
  // The hook outlives this test (the device is process-wide): it keeps its own counter.
  auto resets = std::make_shared<int>(0);
  device.OnReset([resets] { ++*resets; });
  device.After(1.0, [&] { order.push_back("stale"); });
  device.Reset();
  device.Advance(5.0);
  EXPECT_TRUE(order.empty());
  EXPECT_GE(*resets, 1);
}

TEST_F(SimDeviceTest, TheFrameLoopAdvancesTheDeviceByUnscaledTime) {
  Engine engine;
  AttachDeviceToFrameLoop(engine);
  engine.time().timeScale = 0.25;
  double seenAt = -1.0;
  device.At(0.05, [&] { seenAt = engine.time().unscaledTime; });
  // Unscaled time reaches 0.02, 0.04 and 0.06, so the answer due at 0.05 runs in the third frame.
  // Scaled time would only get to 0.015 and leave seenAt at -1.
  for (int i = 0; i < 3; ++i) engine.Frame(0.02);
  EXPECT_NEAR(seenAt, 0.06, 1e-9);
}

}  // namespace
}  // namespace morvelle
