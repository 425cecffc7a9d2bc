// Cached world transforms: every change up the chain reaches the cache, the
// cache agrees to the bit with composing the chain by hand, and listeners hear
// of moves.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// The chain composed from local values alone, the way an uncached read does.
Vec3 ComposedPosition(const Transform& t) {
  Vec3 p = t.LocalPosition();
  for (const Transform* a = t.Parent(); a != nullptr; a = a->Parent()) {
    p = a->LocalPosition() + a->LocalRotation() * Scale(a->LocalScale(), p);
  }
  return p;
}
Quat ComposedRotation(const Transform& t) {
  if (t.Parent() == nullptr) return t.LocalRotation();
  return (ComposedRotation(*t.Parent()) * t.LocalRotation()).Normalized();
}
Vec3 ComposedScale(const Transform& t) {
  if (t.Parent() == nullptr) return t.LocalScale();
  return Scale(ComposedScale(*t.Parent()), t.LocalScale());
}

bool Bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void ExpectMatchesChain(const Transform& t) {
  SCOPED_TRACE(t.gameObject().Path());
  const Vec3 p = t.Position(), cp = ComposedPosition(t);
  const Quat q = t.Rotation(), cq = ComposedRotation(t);
  const Vec3 s = t.LossyScale(), cs = ComposedScale(t);
  EXPECT_TRUE(Bits(p.x, cp.x) && Bits(p.y, cp.y) && Bits(p.z, cp.z))
      << p.x << "," << p.y << "," << p.z << " vs " << cp.x << "," << cp.y << "," << cp.z;
  EXPECT_TRUE(Bits(q.x, cq.x) && Bits(q.y, cq.y) && Bits(q.z, cq.z) && Bits(q.w, cq.w));
  EXPECT_TRUE(Bits(s.x, cs.x) && Bits(s.y, cs.y) && Bits(s.z, cs.z));
}

class Counter final : public TransformListener {
 public:
  int calls = 0;
  void OnTransformChanged(Change) override { ++calls; }
};

class TransformCache : public SceneFixture {
 protected:
  TransformCache()
      : a(scene().CreateObject("A").transform()),
        b(scene().CreateObject("B", &a).transform()),
        c(scene().CreateObject("C", &b).transform()),
        other(scene().CreateObject("Other").transform()) {
    a.SetLocalPosition({1, 2, 3});
    a.SetLocalEulerAngles({10, 40, 5});
    a.SetLocalScale({2, 1, 0.5f});  // non-uniform under a rotation: the hard case
    b.SetLocalPosition({0.3f, -1, 4});
    b.SetLocalEulerAngles({0, -70, 20});
    c.SetLocalPosition({-2, 0.5f, 1});
    c.SetLocalScale({1, 3, 1});
    other.SetLocalPosition({5, 0, -5});
    other.SetLocalEulerAngles({0, 90, 0});
  }
  Transform& a;
  Transform& b;
  Transform& c;
  Transform& other;
};

TEST_F(TransformCache, WorldValuesFollowEveryChangeUpTheChain) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"root moved",
       [&] {
         a.SetPosition({-4, 1, 9});
       }},
      {"root turned",
       [&] {
         a.Rotate({0, 1, 0}, 33.0f);
       }},
      {"middle scaled",
       [&] {
         b.SetLocalScale({1, 0.25f, 2});
       }},
      {"middle translated in its own space",
       [&] {
         b.Translate({1, 0, 1});
       }},
      {"leaf placed in world space",
       [&] {
         c.SetPositionAndRotation({7, 7, 7}, Quat::Euler(0, 15, 0));
       }},
      {"leaf moved under another root, keeping its pose", [&] { c.SetParent(&other); }},
      {"leaf moved back, taking its local values along", [&] { c.SetParent(&b, false); }},
      {"middle to the scene root", [&] { b.SetParent(nullptr); }},
      {"middle under the other root", [&] { b.SetParent(&other, false); }},
      {"other root turned around a point",
       [&] {
         other.RotateAround({0, 0, 0}, {0, 1, 0}, 45.0f);
       }},
      {"leaf looks at a point",
       [&] {
         c.LookAt({0, 10, 0});
       }},
      // After a move only positions are recomputed: a turn or scale that
      // follows before any read must still reach the whole subtree.
      {"root moved, then the middle turned",
       [&] {
         a.SetPosition({2, 0, 1});
         b.Rotate({1, 0, 0}, 25.0f);
       }},
      {"middle turned, then the root moved",
       [&] {
         b.Rotate({0, 0, 1}, -40.0f);
         a.SetPosition({0, 3, 0});
       }},
      {"leaf moved, then the root scaled",
       [&] {
         c.SetLocalPosition({1, 2, -1});
         a.SetLocalScale({1, 2, 3});
       }},
      // After a turn of its own only the turned transform keeps its position:
      // its subtree, and a move that follows, must still be recomputed.
      {"middle turned, then moved",
       [&] {
         b.Rotate({0, 1, 0}, 12.0f, Space::Self);
         b.SetLocalPosition({0.5f, -1, 3});
       }},
      {"leaf turned, then the middle moved",
       [&] {
         c.SetLocalRotation(c.LocalRotation() * Quat::AngleAxis(20.0f, {0, 1, 0}));
         b.SetLocalPosition({0, 0, 2});
       }},
      {"middle scaled, then turned in world space",
       [&] {
         b.SetLocalScale({2, 2, 1});
         b.SetRotation(Quat::Euler(0, 30, 0));
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Read first, so the cache is up to date and must notice the change.
    for (Transform* t : {&a, &b, &c, &other}) (void)t->Position();
    change();
    for (Transform* t : {&a, &b, &c, &other}) ExpectMatchesChain(*t);
  }
}

TEST_F(TransformCache, ListenersHearOwnMovesAncestorMovesAndLayerChanges) {
  Counter heard;
  c.AddListener(heard);
  (void)c.Position();

  c.SetLocalPosition({1, 1, 1});
  c.SetLocalPosition({1, 1, 2});
  EXPECT_EQ(heard.calls, 2) << "each own change is told";
  c.SetLocalPosition({1, 1, 2});
  EXPECT_EQ(heard.calls, 2) << "setting the same value changes nothing";

  (void)c.Position();
  a.SetLocalPosition({0, 0, 0});
  EXPECT_EQ(heard.calls, 3) << "an ancestor's move";
  a.SetLocalPosition({0, 0, 1});
  EXPECT_EQ(heard.calls, 3) << "still stale: nothing new to tell until it is read";
  (void)c.Rotation();
  b.SetLocalScale({2, 2, 2});
  EXPECT_EQ(heard.calls, 4) << "read again, so told again";

  (void)c.Position();
  b.SetParent(&other);
  EXPECT_EQ(heard.calls, 5) << "a new parent above it";
  c.gameObject().SetLayer(3);
  EXPECT_EQ(heard.calls, 6) << "a layer change";

  c.RemoveListener(heard);
  c.SetLocalPosition({9, 9, 9});
  EXPECT_EQ(heard.calls, 6);
}

// A listener may leave a turn in place unread (a sphere spinning about its
// centre): a later move or scale above it, or of its own, must still be told.
TEST_F(TransformCache, ATurnLeftUnreadStillHearsLaterMoves) {
  using Change = TransformListener::Change;
  struct Kinds final : TransformListener {
    std::vector<Change> heard;
    void OnTransformChanged(Change change) override { heard.push_back(change); }
  } kinds;
  c.AddListener(kinds);
  (void)c.Position();
  c.SetLocalRotation(c.LocalRotation() * Quat::AngleAxis(30.0f, {0, 1, 0}));
  c.SetRotation(Quat::Euler(0, 10, 0));
  c.SetLocalEulerAngles({0, 20, 0});
  EXPECT_EQ(kinds.heard, std::vector<Change>(3, Change::TurnedInPlace));
  b.SetLocalPosition({0, 1, 0});
  ASSERT_EQ(kinds.heard.size(), 4u) << "a parent's move on top of an unread turn";
  EXPECT_EQ(kinds.heard[3], Change::Any);
  (void)c.Rotation();
  c.SetLocalRotation(Quat::Euler(0, 50, 0));
  a.Rotate({0, 1, 0}, 15.0f);
  EXPECT_EQ(kinds.heard.size(), 6u) << "an ancestor's turn on top of an unread turn";
  c.SetLocalScale({2, 2, 2});
  ASSERT_EQ(kinds.heard.size(), 7u);
  EXPECT_EQ(kinds.heard[6], Change::Any) << "a scale of its own";
  ExpectMatchesChain(c);
  c.RemoveListener(kinds);
}

}  // namespace
}  // namespace morvelle::testing
