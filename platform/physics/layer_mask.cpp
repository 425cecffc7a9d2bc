/*
 * Turns layer names and numbers into 32-bit masks, for game code and for scene data. Loading
 * gathers the bits in a local value and assigns the result at the end, so a failed load leaves the
 * caller's mask as it was.
 */
#include "platform/physics/layer_mask.h"

#include "platform/core/log.h"
#include "platform/core/scene_data.h"

namespace morvelle {
namespace {

Status AddLayer(uint32_t& bits, const Json& j) {
  Result<int> layer = ParseLayer(j);
  if (!layer) return Error{layer.error()};
  bits |= 1u << layer.value();
  return {};
}

}  // namespace

LayerMask LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  uint32_t bits = 0;
  for (std::string_view name : names) {
    const int layer = NameToLayer(name);
    // Skipping is needed as well as logging: a shift by -1 would be undefined.
    if (layer < 0) {
      Log::Error("LayerMask::GetMask: no layer named \"" + std::string(name) + "\"");
      continue;
    }
    bits |= 1u << layer;
  }
  return LayerMask(bits);
}

int LayerMask::NameToLayer(std::string_view name) { return LayerFromName(name); }

std::string LayerMask::LayerToName(int layer) {
  // The range test must precede the cast, which would turn -1 into a huge index.
  if (layer < 0 || layer >= kLayerCount) return "";
  return LayerNames()[static_cast<size_t>(layer)];
}

Status FieldCodec<LayerMask>::Load(LayerMask& out, const Json& j, LoadContext&) {
  if (j.is_number_integer()) {
    // -1 (every bit set) is how masks are often written down.
    const auto v = j.get<int64_t>();
    // Accepts both signed and unsigned spellings: -1 and 4294967295 both become 0xFFFFFFFF, while
    // 4294967296 is refused.
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) {
      return Error{"layer mask " + std::to_string(v) + " does not fit in 32 bits"};
    }
    out = LayerMask(static_cast<uint32_t>(v));
    return {};
  }
  uint32_t bits = 0;
  if (j.is_string()) {
    if (Status s = AddLayer(bits, j); !s) return s;
  } else if (j.is_array()) {
    // An empty list is valid and gives mask 0, which contains no layer.
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_string() && !j[i].is_number_integer()) {
        return Error{"item " + std::to_string(i) + ": expected a layer name or number"};
      }
      if (Status s = AddLayer(bits, j[i]); !s) {
        return Error{"item " + std::to_string(i) + ": " + s.error()};
      }
    }
  } else {
    return detail::TypeError(j, "a layer mask (a number, a layer name or a list of names)");
  }
  out = LayerMask(bits);
  return {};
}

}  // namespace morvelle
