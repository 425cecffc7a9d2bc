#include "platform/device/permissions.h"

#include <fmt/format.h>

#include <string>

#include "platform/core/log.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

enum class Choice { Grant, Deny, Never };

struct PermissionState {
  std::string_view name;
  bool granted = true;
  bool neverAskAgain = false;
  Choice choice = Choice::Grant;
  double delaySeconds = 1.0;
  int dialogsOpen = 0;  // requests waiting for the player's answer
};

struct State {
  PermissionState location{kFineLocationPermission};
  PermissionState camera{kCameraPermission};
  int requests = 0;
  uint64_t generation = 0;  // answers of a dialog opened before a reset are dropped
};

State& S() {
  static State* state = [] {
    auto* s = new State();
    SimDevice::Get().OnReset([] { Permissions::Reset(); });
    return s;
  }();
  return *state;
}

PermissionState* Find(std::string_view permission) {
  State& s = S();
  if (permission == kFineLocationPermission) return &s.location;
  if (permission == kCameraPermission) return &s.camera;
  return nullptr;
}

Status ReadPermission(ProfileReader section, PermissionState& p) {
  p.granted = section.Bool("granted", true);
  const std::string answer = section.String("answer", "grant");
  if (answer == "grant") {
    p.choice = Choice::Grant;
  } else if (answer == "deny") {
    p.choice = Choice::Deny;
  } else if (answer == "never") {
    p.choice = Choice::Never;
  } else {
    section.Fail("answer", "expected \"grant\", \"deny\" or \"never\"");
  }
  p.delaySeconds = section.Number("delaySeconds", 1.0);
  if (p.delaySeconds < 0) section.Fail("delaySeconds", "must be 0 or more");
  return {};
}

}  // namespace

namespace Permissions {

bool HasUserAuthorizedPermission(std::string_view permission) {
  const PermissionState* p = Find(permission);
  return p != nullptr && p->granted;
}

DevicePromise<PermissionAnswer> RequestUserPermission(std::string_view permission) {
  auto [promise, settle] = MakeDevicePromise<PermissionAnswer>();
  PermissionState* p = Find(permission);
  if (p == nullptr) {
    Log::Warning(fmt::format("The device knows no permission \"{}\"; answered denied",
                             std::string(permission).substr(0, 200)));
    settle(PermissionAnswer::Denied);
    return promise;
  }
  if (p->granted) {
    settle(PermissionAnswer::Granted);
    return promise;
  }
  if (p->neverAskAgain) {
    settle(PermissionAnswer::DeniedAndDontAskAgain);
    return promise;
  }
  State& s = S();
  ++s.requests;
  ++p->dialogsOpen;
  SimDevice::Get().After(p->delaySeconds, [p, settle = settle, generation = s.generation] {
    if (generation != S().generation) return;
    --p->dialogsOpen;
    switch (p->choice) {
      case Choice::Grant:
        p->granted = true;
        settle(PermissionAnswer::Granted);
        break;
      case Choice::Deny:
        settle(PermissionAnswer::Denied);
        break;
      case Choice::Never:
        p->neverAskAgain = true;
        settle(PermissionAnswer::DeniedAndDontAskAgain);
        break;
    }
  });
  return promise;
}

int RequestsMade() { return S().requests; }

bool DialogOpen(std::string_view permission) {
  const PermissionState* p = Find(permission);
  return p != nullptr && p->dialogsOpen > 0;
}

Status Configure(ProfileReader& section) {
  State& s = S();
  if (Status st = ReadPermission(section.Object(kFineLocationPermission), s.location); !st)
    return st;
  return ReadPermission(section.Object(kCameraPermission), s.camera);
}

void Reset() {
  State& s = S();
  const uint64_t generation = s.generation + 1;
  s = State();
  s.generation = generation;
}

}  // namespace Permissions

}  // namespace morvelle
