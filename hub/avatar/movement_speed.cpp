/*
 * Converts a speed record to and from a JSON object. Loading rejects a non-object and then unknown
 * keys before it stores anything, and after that reads each member through the codec of its own
 * type. Saving writes all eight members, defaults included, so a saved record loads back without
 * relying on the defaults.
 */
#include "hub/avatar/movement_speed.h"

#include <algorithm>
#include <iterator>

namespace morvelle {
namespace {

// An absent key counts as success and leaves the member as it was. A failure is prefixed with the
// key, as in "walkSpeed: ...", so the message tells which setting is wrong.
template <class T>
Status ReadMember(const Json& j, const char* name, T& out, LoadContext& ctx) {
  const auto it = j.find(name);
  if (it == j.end()) return {};
  Status s = FieldCodec<T>::Load(out, *it, ctx);
  if (!s) return Error{std::string(name) + ": " + s.error()};
  return {};
}

}  // namespace

Status FieldCodec<MovementSpeed>::Load(MovementSpeed& out, const Json& j, LoadContext& ctx) {
  if (!j.is_object()) return detail::TypeError(j, "an object of speed settings");
  // A new member has to be added here, to the reads below and to Save; if it is missing here, its
  // key is refused as unknown.
  static constexpr const char* kKnown[] = {"movementSmooth", "animationSmooth",  "rotationSpeed",
                                           "walkByDefault",  "rotateWithCamera", "walkSpeed",
                                           "runningSpeed",   "sprintSpeed"};
  for (const auto& [key, value] : j.items()) {
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      return Error{"unknown speed setting \"" + key + "\""};
    }
  }
  // The braced list runs all eight reads before the loop looks at a result. The first error in
  // this order is returned, though members that read well have already been stored.
  for (Status s : {ReadMember(j, "movementSmooth", out.movementSmooth, ctx),
                   ReadMember(j, "animationSmooth", out.animationSmooth, ctx),
                   ReadMember(j, "rotationSpeed", out.rotationSpeed, ctx),
                   ReadMember(j, "walkByDefault", out.walkByDefault, ctx),
                   ReadMember(j, "rotateWithCamera", out.rotateWithCamera, ctx),
                   ReadMember(j, "walkSpeed", out.walkSpeed, ctx),
                   ReadMember(j, "runningSpeed", out.runningSpeed, ctx),
                   ReadMember(j, "sprintSpeed", out.sprintSpeed, ctx)}) {
    if (!s) return s;
  }
  return {};
}

Json FieldCodec<MovementSpeed>::Save(const MovementSpeed& s) {
  return Json{{"movementSmooth", s.movementSmooth},     {"animationSmooth", s.animationSmooth},
              {"rotationSpeed", s.rotationSpeed},       {"walkByDefault", s.walkByDefault},
              {"rotateWithCamera", s.rotateWithCamera}, {"walkSpeed", s.walkSpeed},
              {"runningSpeed", s.runningSpeed},         {"sprintSpeed", s.sprintSpeed}};
}

}  // namespace morvelle
