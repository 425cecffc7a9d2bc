// Layer masks: one bit per layer (0..31), for queries and for the fields that
// pick the layers a component cares about. Scene data writes a mask as a
// number (-1 for every layer), a layer name, or a list of names:
//   "groundLayer": ["Default", "Terrain"]
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/core/registry.h"

namespace morvelle {

inline constexpr int kLayerCount = 32;
/// Skipped by queries that use the default mask.
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
/// Every layer but "Ignore Raycast": the default mask of ray, line and sweep queries.
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

struct LayerMask {
  uint32_t value = 0;

  constexpr LayerMask() = default;
  constexpr LayerMask(uint32_t bits) : value(bits) {}    // NOLINT: a mask is its bits
  constexpr operator uint32_t() const { return value; }  // NOLINT

  constexpr bool Contains(int layer) const {
    return layer >= 0 && layer < kLayerCount && ((value >> layer) & 1u) != 0;
  }
  /// The mask of the named layers; unknown names are logged and left out.
  static LayerMask GetMask(std::initializer_list<std::string_view> names);
  /// Layer number of a name, or -1.
  static int NameToLayer(std::string_view name);
  /// Name of a layer, "" for unnamed or out-of-range layers.
  static std::string LayerToName(int layer);
};

template <>
struct FieldCodec<LayerMask> {
  static Status Load(LayerMask& out, const Json& j, LoadContext& ctx);
  static Json Save(LayerMask m) { return m.value; }
};

}  // namespace morvelle
