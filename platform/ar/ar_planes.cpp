/*
 * Plays back the scripted planes of the simulated AR configuration as if a phone were detecting
 * them. Each Tick measures the device time passed and, while the session tracks, Advance adds it
 * to a detection clock, compares that clock with the scripts' times and collects additions,
 * updates and removals. Handlers are called after planes_ and the quads are up to date, so they
 * see the new state. scripts_ and visuals_ share the index of the configured list, while planes_
 * holds just the planes tracked now and is searched by id.
 */
#include "platform/ar/ar_planes.h"

#include <algorithm>

#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/device/sim_device.h"
#include "platform/render/renderers.h"

namespace morvelle {
namespace {
// Trackable ids are unique for the process, as a phone's are for a session.
uint64_t nextTrackableId = 1;
}  // namespace

int ARPlaneManager::SubscribePlanesChanged(PlanesChangedHandler handler) {
  handlers_.emplace_back(nextToken_, std::move(handler));
  return nextToken_++;
}

void ARPlaneManager::UnsubscribePlanesChanged(int token) {
  std::erase_if(handlers_, [token](const auto& h) { return h.first == token; });
}

// The pointer leads into planes_, so it must not be kept past the next Tick, which may grow or
// erase that vector.
const ARPlane* ARPlaneManager::GetPlane(TrackableId id) const {
  for (const ARPlane& p : planes_) {
    if (p.trackableId == id) return &p;
  }
  return nullptr;
}

void ARPlaneManager::OnEnable() {
  // Detection time counts from now: the time spent disabled finds nothing.
  lastNow_ = -1.0;
}

void ARPlaneManager::Tick() {
  const double now = SimDevice::Get().Now();
  // A negative lastNow_ marks the first tick after enabling and gives a step of 0; a clock that
  // went back also gives 0. From 10.0 to 10.5 the step is 0.5.
  const double step = lastNow_ < 0.0 ? 0.0 : std::max(0.0, now - lastNow_);
  // Stored before the tracking test, so time spent without tracking is not added in one lump once
  // tracking returns.
  lastNow_ = now;
  if (ARSession::state() != ARSessionState::SessionTracking) return;
  ARPlanesChangedEventArgs changes;
  Advance(step, changes);
  if (changes.added.empty() && changes.updated.empty() && changes.removed.empty()) return;
  const auto handlers = handlers_;  // a handler may subscribe or unsubscribe
  for (const auto& [token, handler] : handlers) {
    // Looks in the current list, so a handler that an earlier one has just unsubscribed is no
    // longer called.
    const bool still = std::any_of(handlers_.begin(), handlers_.end(),
                                   [t = token](const auto& h) { return h.first == t; });
    if (still) handler(changes);
  }
}

void ARPlaneManager::Advance(double seconds, ARPlanesChangedEventArgs& changes) {
  detectionSeconds_ += seconds;
  const auto& scripts = SimulatedAr::Get().config().planes;
  if (scripts_.size() < scripts.size()) {
    scripts_.resize(scripts.size());
    visuals_.resize(scripts.size());
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    const SimPlaneScript& s = scripts[i];
    Script& state = scripts_[i];
    // Loss is final: a script marked lost is skipped from then on and its plane is not found
    // again.
    if (state.lost || detectionSeconds_ < s.t) continue;
    auto find = [&]() -> ARPlane* {
      for (ARPlane& p : planes_) {
        if (p.trackableId == state.id) return &p;
      }
      return nullptr;
    };
    // With t = 2 and updates at 3 and 5, a clock that jumps from 1 to 4 adds the plane with the
    // values of the first update; the second is reported later as an update.
    if (!state.found) {
      state.found = true;
      state.id = TrackableId{nextTrackableId++};
      ARPlane p{state.id, s.name, s.alignment, s.center, s.rotation, s.extents};
      // Updates already due are folded in: a plane is reported once per frame.
      while (state.nextUpdate < s.updates.size() &&
             s.updates[state.nextUpdate].t <= detectionSeconds_) {
        p.center = s.updates[state.nextUpdate].center;
        p.extents = s.updates[state.nextUpdate].extents;
        ++state.nextUpdate;
      }
      planes_.push_back(p);
      changes.added.push_back(p);
      ShowPlane(p, false);
    } else {
      bool updated = false;
      ARPlane* p = find();
      // Several due updates collapse into the last one and one report. The loop stops at the first
      // that is not due, so updates must be in ascending time order.
      while (p != nullptr && state.nextUpdate < s.updates.size() &&
             s.updates[state.nextUpdate].t <= detectionSeconds_) {
        p->center = s.updates[state.nextUpdate].center;
        p->extents = s.updates[state.nextUpdate].extents;
        ++state.nextUpdate;
        updated = true;
      }
      if (updated) {
        changes.updated.push_back(*p);
        ShowPlane(*p, false);
      }
    }
    // A negative removeAt keeps the plane for good.
    if (s.removeAt >= 0.0 && detectionSeconds_ >= s.removeAt) {
      state.lost = true;
      if (ARPlane* p = find()) {
        changes.removed.push_back(*p);
        ShowPlane(*p, true);
        // Erased last, because p points into planes_ and is still read by the two calls before.
        std::erase_if(planes_, [&](const ARPlane& q) { return q.trackableId == state.id; });
      }
    }
  }
}

void ARPlaneManager::ShowPlane(const ARPlane& plane, bool lost) {
  size_t index = 0;
  while (index < scripts_.size() && !(scripts_[index].id == plane.trackableId)) ++index;
  if (index == scripts_.size()) return;
  Ref<GameObject>& visual = visuals_[index];
  // Handled before the showPlanes test, so a quad drawn earlier is destroyed even if drawing has
  // since been switched off.
  if (lost) {
    if (visual) scene().Destroy(*visual);
    return;
  }
  if (!showPlanes) return;
  if (!visual) {
    // One material serves all quads of this manager; planeColor is read when it is made.
    if (!material_) {
      material_ = std::make_shared<Material>();
      material_->name = "ARPlane";
      material_->shader = "Unlit";
      material_->SetColor(planeColor);
    }
    GameObject& o = scene().CreateObject("ARPlane " + plane.name, &transform());
    auto& renderer = o.AddComponent<MeshRenderer>();
    renderer.mesh = "quad";
    renderer.SetSharedMaterial(material_);
    visual = &o;
  }
  Transform& t = visual->transform();
  t.SetPosition(plane.center);
  // A quad lies in its x-y plane facing −z; the plane's normal is its up.
  t.SetRotation(plane.rotation * Quat::Euler(90.0f, 0.0f, 0.0f));
  // Extents are half sizes, hence the doubling: 1.5 by 1 gives a scale of 3 by 2. After the tilt
  // the quad's y runs along the plane's z.
  t.SetLocalScale({plane.extents.x * 2.0f, plane.extents.y * 2.0f, 1.0f});
}

void ARPlaneManager::OnDestroy() { handlers_.clear(); }

}  // namespace morvelle
