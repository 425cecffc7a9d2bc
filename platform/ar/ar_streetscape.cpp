/*
 * Simulates a street of box-shaped buildings on flat ground and reports it to the game as
 * streetscape geometry. SimStreet holds the entries with the times at which they appear and
 * vanish, built from defaults or from the profile. The manager's Tick takes the entries present
 * now, compares them with its live list by id and reports the difference to its subscribers. Ray
 * casts reach the same boxes through sources registered with ARRaycastManager, and anchors can be
 * attached just to geometry that is live.
 */
#include "platform/ar/ar_streetscape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/ar/ar_anchors.h"
#include "platform/ar/ar_raycast.h"
#include "platform/ar/sim_earth.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/device/sim_device.h"

namespace morvelle {

std::string_view NameOf(StreetscapeGeometryType v) {
  return v == StreetscapeGeometryType::Terrain ? "Terrain" : "Building";
}

namespace {

// Ids of the simulated street, apart from those of planes and anchors.
constexpr uint64_t kGeometryIdBase = uint64_t{1} << 40;

constexpr float kMaxRayMetres = 1000.0f;

// Ray against a box centred on `pose` with half sizes `half`: the distance of
// the entry point and the outward normal there (world space).
bool RayBox(const Ray& ray, const Pose& pose, Vec3 half, float& distance, Vec3& normal) {
  // Works in the box's own frame, where the faces are axis-aligned and each axis gives an interval
  // of the ray between two parallel faces. The ray hits if the three intervals overlap. Distances
  // count in lengths of ray.direction, since the rotation keeps lengths.
  const Quat inv = pose.rotation.Inverse();
  const Vec3 o = inv * (ray.origin - pose.position);
  const Vec3 d = inv * ray.direction;
  float tMin = -std::numeric_limits<float>::infinity();
  float tMax = std::numeric_limits<float>::infinity();
  Vec3 n;
  const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, hs[3] = {half.x, half.y, half.z};
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to this pair of faces never crosses them: it misses if it starts outside
    // them, otherwise the axis sets no limit. This also avoids dividing by almost zero.
    if (std::fabs(ds[axis]) < 1e-9f) {
      if (os[axis] < -hs[axis] || os[axis] > hs[axis]) return false;
      continue;
    }
    float t1 = (-hs[axis] - os[axis]) / ds[axis];
    float t2 = (hs[axis] - os[axis]) / ds[axis];
    // The ray enters through the negative face unless t1 and t2 come out reversed, which means it
    // travels towards negative values and enters through the positive one.
    float sign = -1.0f;
    if (t1 > t2) {
      std::swap(t1, t2);
      sign = 1.0f;
    }
    // The entry point is on the face crossed last, so the normal follows the largest t1. For half
    // sizes of 5 and a ray from x = -20 along +x, t1 is 15 and t2 is 25: distance 15, normal (-1,
    // 0, 0).
    if (t1 > tMin) {
      tMin = t1;
      n = Vec3{};
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
    }
    tMax = std::min(tMax, t2);
    if (tMin > tMax) return false;
  }
  if (tMin < 0.0f) return false;  // starts inside or behind
  distance = tMin;
  normal = pose.rotation * n;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// SimStreet

SimStreet& SimStreet::Get() {
  static SimStreet street;
  return street;
}

// Starts with the default street and returns to it at each device reset, which drops whatever
// Configure had built.
SimStreet::SimStreet() {
  Reset();
  SimDevice::Get().OnReset([this] { Reset(); });
}

void SimStreet::Reset() { Build(true, true, {}); }

// Replaces all entries. Terrain comes first, then the street, then the given buildings, and ids
// are numbered in that order.
void SimStreet::Build(bool street, bool terrain, std::vector<Entry> buildings) {
  entries_.clear();
  uint64_t next = 1;
  auto add = [&](StreetscapeGeometryType type, Vec3 centre, Vec3 size, float heading,
                 double appearAt, double removeAt) {
    Entry e;
    e.geometry.trackableId = {kGeometryIdBase + next++};
    e.geometry.streetscapeGeometryType = type;
    e.geometry.pose = {centre, Quat::AngleAxis(heading, Vec3::Up())};
    auto mesh = std::make_shared<StreetscapeMesh>();
    mesh->size = size;
    e.geometry.mesh = std::move(mesh);
    e.appearAt = appearAt;
    e.removeAt = removeAt;
    entries_.push_back(std::move(e));
  };
  if (terrain) {
    // The slab is 0.2 thick and centred at -0.1, so its top lies at height 0, as TerrainHeight
    // says. A removeAt of 1e300 means it stays.
    add(StreetscapeGeometryType::Terrain, {0.0f, -0.1f, 0.0f}, {120.0f, 0.2f, 160.0f}, 0.0f, 0.0,
        1e300);
  }
  if (street) {
    // A street running north through the origin, six simple buildings on
    // each side, of varied widths and heights.
    static constexpr float kHeights[] = {9, 15, 6, 21, 12, 8, 18, 7, 13, 24, 10, 16};
    static constexpr float kWidths[] = {9, 8, 10, 8, 9, 11, 8, 10, 9, 8, 10, 9};
    for (int i = 0; i < 12; ++i) {
      // Even indices stand west and odd ones east, in six rows 13 metres apart. For i = 3 the row
      // is at north -20, the height 21 and the width 8, so the centre is (12, 10.5, -20). Facades
      // stand 7 metres from the middle of the road.
      const float side = i % 2 == 0 ? -1.0f : 1.0f;
      const float w = kWidths[i], h = kHeights[i], depth = 10.0f;
      const float north = -33.0f + static_cast<float>(i / 2) * 13.0f;
      add(StreetscapeGeometryType::Building, {side * (7.0f + depth / 2.0f), h / 2.0f, north},
          {depth, h, w}, 0.0f, 0.0, 1e300);
    }
  }
  // Configure leaves the ids unset; numbering them here continues the same count, so they don't
  // collide with the terrain or the street.
  for (Entry& b : buildings) {
    b.geometry.trackableId = {kGeometryIdBase + next++};
    entries_.push_back(std::move(b));
  }
}

Status SimStreet::Configure(ProfileReader& section) {
  ProfileReader s = section.Object("streetscape");
  const bool street = s.Bool("street", true);
  const bool terrain = s.Bool("terrain", true);
  std::vector<Entry> buildings;
  for (ProfileReader& b : s.Array("buildings")) {
    Entry e;
    const float east = static_cast<float>(b.Number("east", 0.0));
    const float north = static_cast<float>(b.Number("north", 0.0));
    Vec3 size{static_cast<float>(b.Number("width", 8.0)),
              static_cast<float>(b.Number("height", 10.0)),
              static_cast<float>(b.Number("depth", 8.0))};
    // Problems are handed to the reader through Fail; the Status returned at the end is the
    // default one.
    if (size.x <= 0.0f || size.y <= 0.0f || size.z <= 0.0f) {
      b.Fail("width", "width, height and depth must be more than 0");
    }
    const float heading = static_cast<float>(b.Number("heading", 0.0));
    e.geometry.streetscapeGeometryType = StreetscapeGeometryType::Building;
    // The pose is the box's centre, so half the height puts its base on the ground: a height of 10
    // gives y = 5.
    e.geometry.pose = {{east, size.y / 2.0f, north}, Quat::AngleAxis(heading, Vec3::Up())};
    auto mesh = std::make_shared<StreetscapeMesh>();
    mesh->size = size;
    e.geometry.mesh = std::move(mesh);
    e.appearAt = b.Number("appearAt", 0.0);
    e.removeAt = b.Number("removeAt", 1e300);
    // At shows an entry from appearAt up to but not including removeAt, so an equal or earlier
    // removeAt would mean it never shows.
    if (e.removeAt <= e.appearAt) b.Fail("removeAt", "must come after appearAt");
    buildings.push_back(std::move(e));
  }
  Build(street, terrain, std::move(buildings));
  return {};
}

// An entry with appearAt 5 and removeAt 10 is present at 5 and gone at 10. The copies share their
// meshes with the entries.
std::vector<StreetscapeGeometry> SimStreet::At(double t) const {
  std::vector<StreetscapeGeometry> out;
  for (const Entry& e : entries_) {
    if (e.appearAt <= t && t < e.removeAt) out.push_back(e.geometry);
  }
  return out;
}

// The ground is flat at height 0 wherever it is asked for.
float SimStreet::TerrainHeight(Vec3) const { return 0.0f; }

// Gives the highest roof over or right beside the point, or the terrain height if there is none.
// The height of the point itself plays no part, because buildings are turned about the vertical
// axis alone.
float SimStreet::RooftopHeight(Vec3 world) const {
  float top = TerrainHeight(world);
  for (const StreetscapeGeometry& g : At(SimDevice::Get().Now())) {
    if (g.streetscapeGeometryType != StreetscapeGeometryType::Building || !g.mesh) continue;
    const Vec3 local = g.pose.rotation.Inverse() * (world - g.pose.position);
    // A little beyond the walls too: a point hit on a facade is on that building.
    const Vec3 half = g.mesh->size * 0.5f + Vec3{0.5f, 0.0f, 0.5f};
    if (std::fabs(local.x) <= half.x && std::fabs(local.z) <= half.z) {
      top = std::max(top, g.pose.position.y + half.y);
    }
  }
  return top;
}

bool SimStreet::Raycast(const std::vector<StreetscapeGeometry>& geometries, const Ray& ray,
                        float maxDistance, std::vector<ARRaycastHit>& hits) {
  hits.clear();
  for (const StreetscapeGeometry& g : geometries) {
    if (!g.mesh) continue;
    float distance;
    Vec3 normal;
    // distance is set just when RayBox returns true, so the range test must stay second.
    if (!RayBox(ray, g.pose, g.mesh->size * 0.5f, distance, normal) || distance > maxDistance) {
      continue;
    }
    ARRaycastHit hit;
    hit.position = ray.GetPoint(distance);
    // Turns up onto the face's normal, so content placed with this rotation stands out from a wall
    // or upright on a roof.
    hit.rotation = Quat::FromToRotation(Vec3::Up(), normal);
    hit.trackableId = g.trackableId;
    hit.hitType = TrackableType::Geometry;
    hit.distance = distance;
    hits.push_back(hit);
  }
  std::sort(hits.begin(), hits.end(),
            [](const ARRaycastHit& a, const ARRaycastHit& b) { return a.distance < b.distance; });
  return !hits.empty();
}

// ---------------------------------------------------------------------------
// ARStreetscapeGeometryManager

int ARStreetscapeGeometryManager::Subscribe(Handler handler) {
  subscribers_.push_back({nextId_, std::move(handler)});
  return nextId_++;
}

void ARStreetscapeGeometryManager::Unsubscribe(int id) {
  std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

// Works out the set that should be live and reports its difference from live_. With a mode off or
// no active extensions the set is empty, so everything live is reported as removed. Comparison is
// by id alone, and the updated list stays empty.
void ARStreetscapeGeometryManager::Tick() {
  const ARExtensions* ext = ARExtensions::Active();
  const bool on = ext != nullptr && ext->geospatialMode == GeospatialMode::Enabled &&
                  ext->streetscapeGeometryMode == StreetscapeGeometryMode::Enabled;
  std::vector<StreetscapeGeometry> now;
  if (on) {
    // Geometry arrives once the earth tracks; it stays while tracking is lost.
    if (SimEarth::Get().Tracking() == TrackingState::Tracking) {
      now = SimStreet::Get().At(SimDevice::Get().Now());
    } else {
      now = live_;
    }
  }
  StreetscapeGeometriesChangedEventArgs report;
  for (const StreetscapeGeometry& g : now) {
    if (GetStreetscapeGeometry(g.trackableId) == nullptr) report.added.push_back(g);
  }
  for (const StreetscapeGeometry& g : live_) {
    const bool kept = std::any_of(now.begin(), now.end(), [&](const StreetscapeGeometry& n) {
      return n.trackableId == g.trackableId;
    });
    if (!kept) report.removed.push_back(g);
  }
  if (report.added.empty() && report.removed.empty()) return;
  // Replaced before the handlers run, so they can look up or anchor to geometry that was just
  // added. This must follow both loops, which still need the old list.
  live_ = std::move(now);
  // Handlers may subscribe or unsubscribe while the report goes round.
  const std::vector<Subscriber> subscribers = subscribers_;
  // Goes through the copy without checking again, so a handler unsubscribed during the round still
  // gets this report.
  for (const Subscriber& s : subscribers) s.handler(report);
}

// Empties the list without a report; once Tick runs again with everything on, the geometry present
// is reported as added anew.
void ARStreetscapeGeometryManager::OnDisable() { live_.clear(); }

// The pointer leads into live_ and holds until a Tick replaces the list or the component is
// disabled.
const StreetscapeGeometry* ARStreetscapeGeometryManager::GetStreetscapeGeometry(
    TrackableId id) const {
  for (const StreetscapeGeometry& g : live_) {
    if (g.trackableId == id) return &g;
  }
  return nullptr;
}

ARAnchor* ARStreetscapeGeometryManager::AttachAnchor(const StreetscapeGeometry& geometry,
                                                     const Pose& pose) {
  // The check goes by id, so a copy kept from an earlier event will do as long as that geometry is
  // still live.
  if (GetStreetscapeGeometry(geometry.trackableId) == nullptr) return nullptr;
  ARAnchorManager* manager = scene().FindObjectOfType<ARAnchorManager>();
  ARAnchor* anchor = nullptr;
  if (manager != nullptr) {
    anchor = manager->CreateAnchorObject(pose, false);
  } else {
    // Without an anchor manager a bare object is made, with its id drawn from SimAnchors.
    GameObject& object = scene().CreateObject("Anchor");
    object.transform().SetPositionAndRotation(pose.position, pose.rotation);
    anchor = &object.AddComponent<ARAnchor>();
    anchor->trackableId = SimAnchors::Get().NewId();
  }
  anchor->attachedTo = geometry.trackableId;
  return anchor;
}

void AddStreetscapeRaycastSources() {
  static bool added = false;
  // A second registration would make every hit appear twice.
  if (added) return;
  added = true;
  ARRaycastManager::AddSource([](const Scene& scene, const Ray& ray, TrackableType types,
                                 std::vector<ARRaycastHit>& hits) {
    // SimStreet::Raycast clears its output, so it needs a list of its own; passing hits would wipe
    // what planes and other sources have added.
    std::vector<ARRaycastHit> found;
    if (HasAny(types, TrackableType::Geometry)) {
      for (const ARStreetscapeGeometryManager* m :
           scene.FindObjectsOfType<ARStreetscapeGeometryManager>()) {
        SimStreet::Raycast(m->Geometries(), ray, kMaxRayMetres, found);
        hits.insert(hits.end(), found.begin(), found.end());
      }
    }
    if (HasAny(types, TrackableType::FeaturePoint)) {
      // Asks the street directly, so feature points need no geometry manager and no earth
      // tracking. The id is cleared because such a hit names no trackable.
      SimStreet::Raycast(SimStreet::Get().At(SimDevice::Get().Now()), ray, kMaxRayMetres, found);
      for (ARRaycastHit& h : found) {
        h.hitType = TrackableType::FeaturePoint;
        h.trackableId = {};
        hits.push_back(h);
      }
    }
  });
}

}  // namespace morvelle
