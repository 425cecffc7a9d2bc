// Trigger enter/stay/exit, contact begin/stay, who receives them and when
// delivery stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

using ::testing::ElementsAre;

/// The log with runs of equal entries folded into one.
std::vector<std::string> Runs(std::vector<std::string> log) {
  log.erase(std::unique(log.begin(), log.end()), log.end());
  return log;
}

using PhysicsEventsTest = PhysicsFixture;

TEST_F(PhysicsEventsTest, BodyFallingThroughATriggerEntersStaysAndExits) {
  BoxCollider& zone = Box("Zone", {0, 5, 0}, {4, 1, 4}, true);
  Record(zone.gameObject());
  // Static colliders never interact, whether they overlap a trigger or not.
  Record(Box("Wall", {1.5f, 5, 0}, {0.5f, 0.5f, 0.5f}).gameObject());
  Rigidbody& ball = BoxBody("Ball", {0, 8, 0});
  Record(ball.gameObject());

  Steps(100);
  EXPECT_THAT(Runs(EventsOf("Zone")),
              ElementsAre("Zone:enter:Ball", "Zone:stay:Ball", "Zone:exit:Ball"));
  EXPECT_THAT(Runs(EventsOf("Ball")),
              ElementsAre("Ball:enter:Zone", "Ball:stay:Zone", "Ball:exit:Zone"));
  EXPECT_TRUE(EventsOf("Wall").empty());
  // Per step, the collider created first hears first.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "Zone:enter:Ball");
  EXPECT_EQ(events[1], "Ball:enter:Zone");
  EXPECT_GT(std::count(events.begin(), events.end(), "Zone:stay:Ball"), 3);
}

// Delivery skips components whose class leaves a hook empty; a class that
// has it through its base, and a component attached without its class being
// known, still hear it.
class EnterCounter : public Component {
 public:
  void OnTriggerEnter(Collider& /*other*/) override { ++enters; }
  int enters = 0;
};
class EnterCounterChild : public EnterCounter {};
static_assert(EventHooksOf<EnterCounterChild>() == event_hooks::kTriggerEnter);
static_assert(EventHooksOf<EventRecorder>() == event_hooks::kAll);

TEST_F(PhysicsEventsTest, HandlersAreCalledWhereTheClassHasThem) {
  BoxCollider& zone = Box("Zone", {0, 5, 0}, {4, 1, 4}, true);
  auto& child = zone.gameObject().AddComponent<EnterCounterChild>();
  auto untyped = std::make_shared<EnterCounter>();
  zone.gameObject().Attach(untyped);
  EXPECT_EQ(untyped->eventHooks(), event_hooks::kAll);
  BoxBody("Ball", {0, 8, 0});
  Steps(100);
  EXPECT_EQ(child.enters, 1);
  EXPECT_EQ(untyped->enters, 1);
}

// Objects with no handler for an event are passed over; one given a handler
// while the event goes on hears it from the next step.
TEST_F(PhysicsEventsTest, AHandlerAttachedDuringAStayHearsTheNextOne) {
  Ground();
  BoxCollider& zone = Box("Zone", {0, 1, 0}, {4, 4, 4}, true);
  Rigidbody& crate = BoxBody("Crate", {0, 2, 0});
  Steps(50);
  Record(zone.gameObject());
  Record(crate.gameObject());
  Steps(3);
  EXPECT_THAT(Runs(EventsOf("Zone")), ElementsAre("Zone:stay:Crate"));
  const std::vector<std::string> heard = EventsOf("Crate");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "Crate:stay:Zone"), 3);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "Crate:contactStay:Ground"), 3);
}

TEST_F(PhysicsEventsTest, ContactBeginsOnceThenStaysWithNormalsFacingEachSide) {
  BoxCollider& ground = Ground();
  EventRecorder& groundLog = Record(ground.gameObject());
  Rigidbody& crate = BoxBody("Crate", {0, 2, 0});
  EventRecorder& crateLog = Record(crate.gameObject());

  Steps(100);
  EXPECT_THAT(Runs(EventsOf("Crate")),
              ElementsAre("Crate:begin:Ground", "Crate:contactStay:Ground"));
  EXPECT_THAT(Runs(EventsOf("Ground")),
              ElementsAre("Ground:begin:Crate", "Ground:contactStay:Crate"));

  const Collision& onCrate = crateLog.lastCollision;
  ASSERT_FALSE(onCrate.contacts.empty());
  EXPECT_EQ(onCrate.collider, &ground);
  EXPECT_EQ(onCrate.rigidbody, nullptr);
  for (const ContactPoint& p : onCrate.contacts) {
    EXPECT_NEAR(p.normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(p.point.y, 0.0f, 0.05f);
    EXPECT_EQ(p.thisCollider, crate.GetComponent<Collider>());
    EXPECT_EQ(p.otherCollider, &ground);
  }
  const Collision& onGround = groundLog.lastCollision;
  ASSERT_FALSE(onGround.contacts.empty());
  EXPECT_NEAR(onGround.contacts[0].normal.y, -1.0f, 1e-3f);
  EXPECT_EQ(onGround.rigidbody, &crate);
  EXPECT_EQ(&onGround.gameObject(), &crate.gameObject());
}

TEST_F(PhysicsEventsTest, ChildTriggerOfABodyReportsToItsObjectAndTheBodys) {
  GameObject& runner = Object("Runner", {0, 1, 0});
  Rigidbody& rb = runner.AddComponent<Rigidbody>();
  rb.useGravity = false;
  // The body's own solid overlaps its trigger but never reports it (it passes above the coin).
  auto& solid = runner.AddComponent<BoxCollider>();
  solid.SetCenter({0, 0.6f, 0});
  solid.SetSize({0.5f, 0.5f, 0.5f});
  Record(runner);
  GameObject& bubble = scene().CreateObject("Bubble", &runner.transform());
  auto& sphere = bubble.AddComponent<SphereCollider>();
  sphere.SetIsTrigger(true);
  Record(bubble);
  Record(Box("Coin", {3, 1, 0}, {0.5f, 0.5f, 0.5f}, true).gameObject());

  rb.SetVelocity({5, 0, 0});
  Steps(60);
  EXPECT_EQ(sphere.attachedRigidbody(), &rb);
  EXPECT_THAT(Runs(EventsOf("Coin")),
              ElementsAre("Coin:enter:Bubble", "Coin:stay:Bubble", "Coin:exit:Bubble"));
  EXPECT_THAT(Runs(EventsOf("Bubble")),
              ElementsAre("Bubble:enter:Coin", "Bubble:stay:Coin", "Bubble:exit:Coin"));
  EXPECT_THAT(Runs(EventsOf("Runner")),
              ElementsAre("Runner:enter:Coin", "Runner:stay:Coin", "Runner:exit:Coin"));
}

TEST_F(PhysicsEventsTest, ObjectDestroyedDuringDeliveryGetsNoFurtherEvents) {
  GameObject& coin = Box("Coin", {0, 1, 0}, {3, 1, 1}, true).gameObject();
  EventRecorder& first = Record(coin);
  first.then = [&](const std::string&) { scene().Destroy(coin); };
  Record(coin);  // a second handler on the same object still sees this event
  Rigidbody& runner = BoxBody("Runner", {-1, 1, 0}, 1.0f, false);
  Record(runner.gameObject());
  Rigidbody& second = BoxBody("Second", {1, 1, 0}, 1.0f, false);
  Record(second.gameObject());

  Steps(1);
  EXPECT_THAT(events, ElementsAre("Coin:enter:Runner", "Coin:enter:Runner", "Runner:enter:Coin",
                                  // the coin is being destroyed: not told of the second
                                  "Second:enter:Coin",
                                  // it goes at the end of the frame; both runners are told
                                  "Runner:exit:Coin", "Second:exit:Coin"));
  Steps(5);
  EXPECT_EQ(events.size(), 6u);
  EXPECT_EQ(Find("Coin"), nullptr);
}

TEST_F(PhysicsEventsTest, ObjectDeactivatedDuringDeliveryGetsNoFurtherEvents) {
  GameObject& mine = Box("Mine", {0, 1, 0}, {1, 1, 1}, true).gameObject();
  Rigidbody& runner = BoxBody("Runner", {0, 1, 0}, 1.0f, false);
  Record(mine).then = [&](const std::string& kind) {
    if (kind == "enter") runner.gameObject().SetActive(false);
  };
  Record(runner.gameObject());

  Steps(5);
  // The runner hears nothing; the mine hears it leave at the next step.
  EXPECT_THAT(events, ElementsAre("Mine:enter:Runner", "Mine:exit:Runner"));
}

TEST_F(PhysicsEventsTest, DisablingATriggerWhileInsideExitsBothSides) {
  BoxCollider& zone = Box("Zone", {0, 1, 0}, {3, 3, 3}, true);
  Record(zone.gameObject());
  Rigidbody& body = BoxBody("Body", {0, 1, 0}, 1.0f, false);
  Record(body.gameObject());
  Steps(3);
  events.clear();

  zone.SetEnabled(false);
  Steps(3);
  EXPECT_THAT(events, ElementsAre("Zone:exit:Body", "Body:exit:Zone"));
  events.clear();
  zone.SetEnabled(true);
  Steps(1);
  EXPECT_THAT(events, ElementsAre("Zone:enter:Body", "Body:enter:Zone"));
}

}  // namespace
}  // namespace morvelle::testing
