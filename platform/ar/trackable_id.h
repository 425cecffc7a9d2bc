// The identity of something the AR session tracks (a plane, a geometry, an
// anchor): two 64-bit halves, zero for "none".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace morvelle {

struct TrackableId {
  uint64_t subId1 = 0;
  uint64_t subId2 = 0;

  static constexpr TrackableId Invalid() { return {}; }
  bool valid() const { return subId1 != 0 || subId2 != 0; }
  bool operator==(const TrackableId&) const = default;
  auto operator<=>(const TrackableId&) const = default;
  /// "0000000000000001-000000000000002A", as the AR platforms print ids.
  std::string ToString() const;
};

}  // namespace morvelle

template <>
struct std::hash<morvelle::TrackableId> {
  size_t operator()(const morvelle::TrackableId& id) const noexcept {
    return std::hash<uint64_t>()(id.subId1 * 0x9E3779B97F4A7C15ull ^ id.subId2);
  }
};
