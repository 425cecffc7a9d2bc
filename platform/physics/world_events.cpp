// Trigger and contact events.
//
// After each step the contact manifolds give the collider pairs that touch
// (a point within kTouchTolerance); comparing them with the pairs of the step
// before gives trigger enter / stay / exit and contact begin / stay. Pairs and
// events are ordered by the colliders' creation order, never by pointer.
//
// Delivery, right after the step (DispatchEvents): for each event in order,
// first to the side created earlier, then to the other; on each side to the
// components of the collider's object, then of its body's object if that is
// another one, each in component order. An object gets an event only while it
// is active and not being destroyed (checked before each event, so it gets no
// more events once a handler destroys or deactivates it; the other components
// of an object whose destroy was just requested still see the event being
// delivered), and a component only while it is enabled. Events of a collider
// that left the world since the step are dropped.
//
// A trigger pair whose collider leaves the world while touching gets an exit:
// when the collider is disabled or its object deactivated, at the next
// delivery (before that step's events); when its object or the collider is
// destroyed, at once during the destroy at the end of the frame, while the
// hierarchy still exists. Nothing is delivered while a scene unloads.
#include <algorithm>

#include "platform/core/engine.h"
#include "platform/physics/world.h"

namespace morvelle::physics_internal {
namespace {

// Bullet keeps points up to 2 cm apart; only these count as touching.
constexpr float kTouchTolerance = 0.001f;

uint64_t PairKey(const ColliderProxy& a, const ColliderProxy& b) {
  return (static_cast<uint64_t>(a.order) << 32) | b.order;
}

GameObject* BodyObjectOf(const ColliderProxy& p) {
  if (p.owner == nullptr) return nullptr;
  GameObject* o = &p.owner->rb->gameObject();
  return o == &p.collider->gameObject() ? nullptr : o;
}

Vec3 VelocityOf(const ColliderProxy& p) {
  return p.owner != nullptr ? FromBt(p.owner->body->getLinearVelocity()) : Vec3{};
}

/// Calls `hook` on every enabled component of an object that may receive
/// events, leaving out those whose class does not have that hook (`bit`, see
/// event_hooks): theirs is empty.
template <class F>
void DeliverTo(Scene& scene, GameObject* object, uint8_t bit, const char* name, F&& hook) {
  if (object == nullptr || (object->eventHooks() & bit) == 0 || !object->activeInHierarchy() ||
      object->IsDestroying()) {
    return;
  }
  const auto& components = object->Components();
  // By index: a handler may add components.
  for (size_t i = 0; i < components.size(); ++i) {
    Component* c = components[i].get();
    if ((c->eventHooks() & bit) == 0 || !c->isActiveAndEnabled()) continue;
    scene.SafeCall(*c, name, [&] { hook(*c); });
  }
}

}  // namespace

ProxyHandle World::HandleOf(const ColliderProxy& p) const {
  return {p.slot, slots_[p.slot].generation};
}

ColliderProxy* World::Live(ProxyHandle h) const {
  if (h.slot >= slots_.size()) return nullptr;
  const Slot& s = slots_[h.slot];
  return s.generation == h.generation ? s.proxy : nullptr;
}

void World::CollectPairs() {
  touches_.clear();
  const int count = dispatcher_->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const int n = m->getNumContacts();
    if (n == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    for (int k = 0; k < n; ++k) {
      const btManifoldPoint& cp = m->getContactPoint(k);
      if (cp.getDistance() > kTouchTolerance) continue;
      ColliderProxy* c0 = Resolve(o0, cp.m_index0);
      ColliderProxy* c1 = Resolve(o1, cp.m_index1);
      if (c0 == nullptr || c1 == nullptr || c0 == c1) continue;
      Touch t;
      t.aIsBody0 = c0->order < c1->order;
      t.a = t.aIsBody0 ? c0 : c1;
      t.b = t.aIsBody0 ? c1 : c0;
      t.key = PairKey(*t.a, *t.b);
      t.trigger = c0->trigger || c1->trigger;
      t.point = &cp;
      t.seq = static_cast<uint32_t>(touches_.size());
      touches_.push_back(t);
    }
  }
  std::sort(touches_.begin(), touches_.end(), [](const Touch& x, const Touch& y) {
    if (x.key != y.key) return x.key < y.key;
    return x.trigger != y.trigger ? x.trigger < y.trigger : x.seq < y.seq;
  });

  // Events found by a step that was never delivered give way to this step's.
  events_.clear();
  points_.clear();
  std::vector<PairState>& next = nextPairs_;
  next.clear();
  auto before = [](uint64_t k1, bool t1, uint64_t k2, bool t2) {
    return k1 != k2 ? k1 < k2 : t1 < t2;
  };
  size_t i = 0;
  size_t j = 0;
  using Kind = PendingEvent::Kind;
  while (i < touches_.size() || j < pairs_.size()) {
    const bool takeNew = j == pairs_.size() ||
                         (i < touches_.size() && !before(pairs_[j].key, pairs_[j].trigger,
                                                         touches_[i].key, touches_[i].trigger));
    if (!takeNew) {
      // Touched before, not now.
      const PairState& old = pairs_[j++];
      if (old.trigger) {
        PendingEvent e;
        e.kind = Kind::TriggerExit;
        e.a = HandleOf(*old.a);
        e.b = HandleOf(*old.b);
        events_.push_back(e);
      }
      continue;
    }
    const Touch& t = touches_[i];
    const bool wasTouching =
        j < pairs_.size() && pairs_[j].key == t.key && pairs_[j].trigger == t.trigger;
    if (wasTouching) ++j;
    PendingEvent e;
    e.a = HandleOf(*t.a);
    e.b = HandleOf(*t.b);
    e.velocityA = VelocityOf(*t.a);
    e.velocityB = VelocityOf(*t.b);
    if (t.trigger) {
      e.kind = wasTouching ? Kind::TriggerStay : Kind::TriggerEnter;
    } else {
      e.kind = wasTouching ? Kind::ContactStay : Kind::ContactBegin;
    }
    e.firstPoint = static_cast<uint32_t>(points_.size());
    for (; i < touches_.size() && touches_[i].key == t.key && touches_[i].trigger == t.trigger;
         ++i) {
      if (t.trigger) continue;
      // As the first collider sees it; the manifold normal points from body 1 to body 0.
      const btManifoldPoint& cp = *touches_[i].point;
      ContactPoint& p = points_.emplace_back();
      p.point = FromBt((cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) * 0.5f);
      p.normal = FromBt(touches_[i].aIsBody0 ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB);
      p.separation = cp.getDistance();
      p.thisCollider = t.a->collider;
      p.otherCollider = t.b->collider;
    }
    e.pointCount = static_cast<uint32_t>(points_.size()) - e.firstPoint;
    events_.push_back(e);
    next.push_back({t.key, t.trigger, t.a, t.b});
  }
  pairs_.swap(next);
}

World::PendingExit World::MakeExit(const PairState& s) const {
  PendingExit e;
  e.a = s.a->collider;
  e.b = s.b->collider;
  e.bodyObjectA = BodyObjectOf(*s.a);
  e.bodyObjectB = BodyObjectOf(*s.b);
  return e;
}

void World::QueueRemovalExits(ColliderProxy& p) {
  for (size_t i = 0; i < pairs_.size();) {
    const PairState& s = pairs_[i];
    if (s.a != &p && s.b != &p) {
      ++i;
      continue;
    }
    if (s.trigger) exits_.push_back(MakeExit(s));
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void World::FlushExits(Collider& c) {
  std::vector<PendingExit> mine;
  for (size_t i = 0; i < exits_.size();) {
    if (exits_[i].a.get() == &c || exits_[i].b.get() == &c) {
      mine.push_back(std::move(exits_[i]));
      exits_.erase(exits_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Outside a frame the scene is unloading (or a test tears it down).
  if (!scene_->engine().InFrame()) return;
  for (const PendingExit& e : mine) DeliverExit(e);
}

void World::DeliverExit(const PendingExit& e) {
  Collider* a = e.a.get();
  Collider* b = e.b.get();
  if (a == nullptr || b == nullptr) return;
  auto side = [this](Collider& self, GameObject* bodyObject, Collider& other) {
    auto hook = [&other](Component& c) { c.OnTriggerExit(other); };
    DeliverTo(*scene_, &self.gameObject(), event_hooks::kTriggerExit, "OnTriggerExit", hook);
    if (bodyObject != &self.gameObject()) {
      DeliverTo(*scene_, bodyObject, event_hooks::kTriggerExit, "OnTriggerExit", hook);
    }
  };
  side(*a, e.bodyObjectA.get(), *b);
  side(*b, e.bodyObjectB.get(), *a);
}

void World::DeliverEvent(const PendingEvent& e, const std::vector<ContactPoint>& points) {
  using Kind = PendingEvent::Kind;
  const char* name = "OnTriggerStay";
  uint8_t bit = event_hooks::kTriggerStay;
  switch (e.kind) {
    case Kind::TriggerEnter:
      name = "OnTriggerEnter";
      bit = event_hooks::kTriggerEnter;
      break;
    case Kind::TriggerStay:
      name = "OnTriggerStay";
      bit = event_hooks::kTriggerStay;
      break;
    case Kind::TriggerExit:
      name = "OnTriggerExit";
      bit = event_hooks::kTriggerExit;
      break;
    case Kind::ContactBegin:
      name = "OnContactBegin";
      bit = event_hooks::kContactBegin;
      break;
    case Kind::ContactStay:
      name = "OnContactStay";
      bit = event_hooks::kContactStay;
      break;
  }
  for (int side = 0; side < 2; ++side) {
    // Both colliders must still be in the world: one that left has its own exit.
    ColliderProxy* self = Live(side == 0 ? e.a : e.b);
    ColliderProxy* other = Live(side == 0 ? e.b : e.a);
    if (self == nullptr || other == nullptr) return;
    Collider& otherCollider = *other->collider;
    // The contact as this side sees it, made when the first handler is called.
    bool made = false;
    auto contact = [&]() -> const Collision& {
      if (made) return scratch_;
      made = true;
      scratch_.collider = &otherCollider;
      scratch_.rigidbody = other->owner != nullptr ? other->owner->rb : nullptr;
      scratch_.relativeVelocity = side == 0 ? e.velocityB - e.velocityA : e.velocityA - e.velocityB;
      scratch_.contacts.clear();
      for (uint32_t k = 0; k < e.pointCount; ++k) {
        ContactPoint cp = points[e.firstPoint + k];
        if (side == 1) {
          cp.normal = -cp.normal;
          std::swap(cp.thisCollider, cp.otherCollider);
        }
        scratch_.contacts.push_back(cp);
      }
      return scratch_;
    };
    auto hook = [&](Component& c) {
      switch (e.kind) {
        case Kind::TriggerEnter:
          c.OnTriggerEnter(otherCollider);
          break;
        case Kind::TriggerStay:
          c.OnTriggerStay(otherCollider);
          break;
        case Kind::TriggerExit:
          c.OnTriggerExit(otherCollider);
          break;
        case Kind::ContactBegin:
          c.OnContactBegin(contact());
          break;
        case Kind::ContactStay:
          c.OnContactStay(contact());
          break;
      }
    };
    GameObject* own = &self->collider->gameObject();
    GameObject* bodyObject = BodyObjectOf(*self);
    if ((own->eventHooks() & bit) != 0) DeliverTo(*scene_, own, bit, name, hook);
    if (bodyObject != nullptr && (bodyObject->eventHooks() & bit) != 0 &&
        Live(side == 0 ? e.a : e.b) == self) {
      DeliverTo(*scene_, bodyObject, bit, name, hook);
    }
  }
}

void World::DispatchEvents() {
  if (exits_.empty() && events_.empty()) return;
  // Taken out first: handlers may make new ones, which wait for the next delivery.
  std::vector<PendingExit> exits;
  exits.swap(exits_);
  for (const PendingExit& e : exits) DeliverExit(e);

  std::vector<PendingEvent> events;
  events.swap(events_);
  std::vector<ContactPoint> points;
  points.swap(points_);
  for (const PendingEvent& e : events) DeliverEvent(e, points);
  // Keep the buffers' capacity for the next step.
  events.clear();
  points.clear();
  events_.swap(events);
  points_.swap(points);
}

}  // namespace morvelle::physics_internal
