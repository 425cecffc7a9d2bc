/*
 * Works out one friction or bounce value for two touching surfaces, and converts materials to and
 * from JSON. Which mode wins is decided by a ranking separate from the enum's numbers, since those
 * numbers are part of the scene format. Loading writes to its output after the input has been
 * accepted, so an error leaves the old value in place.
 */
#include "platform/physics/physic_material.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace morvelle {
namespace {

// Indexed by the enum's value, so the order must match PhysicMaterialCombine: Load casts an index
// to a mode and Save looks a mode up here.
constexpr std::array<std::string_view, 4> kCombineNames = {"Average", "Multiply", "Minimum",
                                                           "Maximum"};

// Strength of a mode when two surfaces disagree.
int Priority(PhysicMaterialCombine mode) {
  // Not the enum order: Multiply is 1 and Minimum is 2 there, yet Multiply outranks Minimum here.
  switch (mode) {
    case PhysicMaterialCombine::Average:
      return 0;
    case PhysicMaterialCombine::Minimum:
      return 1;
    case PhysicMaterialCombine::Multiply:
      return 2;
    case PhysicMaterialCombine::Maximum:
      return 3;
  }
  return 0;
}

}  // namespace

float CombineMaterialValues(float a, PhysicMaterialCombine modeA, float b,
                            PhysicMaterialCombine modeB) {
  // A tie means both modes are the same, so swapping the surfaces does not change the result. For
  // example, 0.5 with Minimum against 0.4 with Multiply uses Multiply and gives 0.2.
  const PhysicMaterialCombine mode = Priority(modeA) >= Priority(modeB) ? modeA : modeB;
  switch (mode) {
    case PhysicMaterialCombine::Average:
      return (a + b) * 0.5f;
    case PhysicMaterialCombine::Multiply:
      return a * b;
    case PhysicMaterialCombine::Minimum:
      return std::min(a, b);
    case PhysicMaterialCombine::Maximum:
      return std::max(a, b);
  }
  // Reached for a value outside the four modes, which is then treated as Average.
  return (a + b) * 0.5f;
}

Status FieldCodec<PhysicMaterialCombine>::Load(PhysicMaterialCombine& out, const Json& j,
                                               LoadContext&) {
  if (j.is_number_integer()) {
    const auto v = j.get<int64_t>();
    // Checked before the cast, so that a loaded mode is a valid index for Save.
    if (v < 0 || v >= static_cast<int64_t>(kCombineNames.size())) {
      return Error{"combine mode " + std::to_string(v) + " is not 0 to 3"};
    }
    out = static_cast<PhysicMaterialCombine>(v);
    return {};
  }
  if (j.is_string()) {
    const std::string name = j.get<std::string>();
    for (size_t i = 0; i < kCombineNames.size(); ++i) {
      // The match is exact, including case: "average" is an unknown mode.
      if (kCombineNames[i] == name) {
        out = static_cast<PhysicMaterialCombine>(i);
        return {};
      }
    }
    return Error{"unknown combine mode \"" + name +
                 "\" (known: Average, Multiply, Minimum, Maximum)"};
  }
  return detail::TypeError(j, "a combine mode name or number");
}

Json FieldCodec<PhysicMaterialCombine>::Save(PhysicMaterialCombine v) {
  return std::string(kCombineNames[static_cast<size_t>(v)]);
}

Status FieldCodec<PhysicMaterial>::Load(PhysicMaterial& out, const Json& j, LoadContext& ctx) {
  if (!j.is_object()) return detail::TypeError(j, "a material object");
  // Starts from the defaults, not from `out`, so a key left out resets that value: {"bounciness":
  // 1} gives both frictions 0.6 whatever they were before.
  PhysicMaterial m;
  for (const auto& [key, value] : j.items()) {
    Status s;
    if (key == "name") {
      s = FieldCodec<std::string>::Load(m.name, value, ctx);
    } else if (key == "staticFriction") {
      s = FieldCodec<float>::Load(m.staticFriction, value, ctx);
    } else if (key == "dynamicFriction") {
      s = FieldCodec<float>::Load(m.dynamicFriction, value, ctx);
    } else if (key == "frictionCombine") {
      s = FieldCodec<PhysicMaterialCombine>::Load(m.frictionCombine, value, ctx);
    } else if (key == "bounciness") {
      s = FieldCodec<float>::Load(m.bounciness, value, ctx);
    } else if (key == "bounceCombine") {
      s = FieldCodec<PhysicMaterialCombine>::Load(m.bounceCombine, value, ctx);
    } else {
      s = Error{
          "unknown material key (known: name, staticFriction, dynamicFriction, "
          "frictionCombine, bounciness, bounceCombine)"};
    }
    // Puts the key in front of the inner error, as in "frictionCombine": combine mode 7 is not 0
    // to 3.
    if (!s) return Error{"\"" + key + "\": " + s.error()};
  }
  out = std::move(m);
  return {};
}

Json FieldCodec<PhysicMaterial>::Save(const PhysicMaterial& m) {
  return Json{{"name", m.name},
              {"staticFriction", m.staticFriction},
              {"dynamicFriction", m.dynamicFriction},
              {"frictionCombine", FieldCodec<PhysicMaterialCombine>::Save(m.frictionCombine)},
              {"bounciness", m.bounciness},
              {"bounceCombine", FieldCodec<PhysicMaterialCombine>::Save(m.bounceCombine)}};
}

}  // namespace morvelle
