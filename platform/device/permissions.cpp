/*
 * Answers permission checks and requests from one of two sources. Where SetAsker has installed a
 * platform prompt, Asked finds it and both its grant and its answers decide; otherwise the
 * profile-backed PermissionState does, and a request's answer is queued on SimDevice's clock.
 * RequestUserPermission hands back a promise that is settled at once when no dialog is needed, or
 * later by the queued or platform callback. Configure fills the profile state, while Reset
 * replaces it and leaves the platform's grants alone.
 */
#include "platform/device/permissions.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/core/log.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

enum class Choice { Grant, Deny, Never };

struct PermissionState {
  std::string_view name;
  bool granted = true;
  // Set once a dialog was answered with Choice::Never; later requests are then refused at once,
  // without a dialog and without counting in requests.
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

// A permission the platform asks for itself (SetAsker): outside State, so that a reset of the
// simulated device keeps what the player answered.
struct PlatformPermission {
  Permissions::PermissionAsker ask;
  bool granted = false;
  int dialogsOpen = 0;
};
PlatformPermission& Platform(std::string_view permission) {
  static PlatformPermission location, camera;
  return permission == kCameraPermission ? camera : location;
}
// Null means that the profile's state applies. The name is checked first because Platform maps
// anything but the camera to location, so an unknown name would otherwise share location's state.
PlatformPermission* Asked(std::string_view permission) {
  if (permission != kFineLocationPermission && permission != kCameraPermission) return nullptr;
  PlatformPermission& p = Platform(permission);
  return p.ask ? &p : nullptr;
}

// The reset hook is registered on first use, exactly once. The state is never freed and Reset
// assigns into it, so PermissionState pointers held by queued answers stay valid.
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
  if (const PlatformPermission* asked = Asked(permission)) return asked->granted;
  const PermissionState* p = Find(permission);
  return p != nullptr && p->granted;
}

DevicePromise<PermissionAnswer> RequestUserPermission(std::string_view permission) {
  auto [promise, settle] = MakeDevicePromise<PermissionAnswer>();
  if (PlatformPermission* asked = Asked(permission)) {
    if (asked->granted) {
      settle(PermissionAnswer::Granted);
      return promise;
    }
    ++S().requests;
    ++asked->dialogsOpen;
    // The flag is shared because std::function may be copied: whichever copy answers first wins,
    // and a second call neither lowers dialogsOpen again nor settles twice.
    asked->ask(
        [asked, settle = settle, once = std::make_shared<bool>(false)](PermissionAnswer answer) {
          if (*once) return;
          *once = true;
          --asked->dialogsOpen;
          // Only a grant is remembered; after a refusal the next request asks the platform again.
          if (answer == PermissionAnswer::Granted) asked->granted = true;
          settle(answer);
        });
    return promise;
  }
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
  // Even a delay of 0 goes through the queue, so the caller holds the promise before it settles.
  // The choice is read when the answer falls due, not when the dialog opens.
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
  if (const PlatformPermission* asked = Asked(permission)) return asked->dialogsOpen > 0;
  const PermissionState* p = Find(permission);
  return p != nullptr && p->dialogsOpen > 0;
}

void SetAsker(std::string_view permission, PermissionAsker asker) {
  if (permission != kFineLocationPermission && permission != kCameraPermission) return;
  PlatformPermission& p = Platform(permission);
  p.ask = std::move(asker);
  // A new asker starts ungranted, whatever an earlier prompt answered.
  p.granted = false;
}

Status Configure(ProfileReader& section) {
  State& s = S();
  if (Status st = ReadPermission(section.Object(kFineLocationPermission), s.location); !st)
    return st;
  return ReadPermission(section.Object(kCameraPermission), s.camera);
}

void Reset() {
  State& s = S();
  // Carried over the wipe and raised: a dialog opened in generation 4 finds 5 after the reset and
  // leaves the fresh counters and grants untouched.
  const uint64_t generation = s.generation + 1;
  s = State();
  s.generation = generation;
}

}  // namespace Permissions

}  // namespace morvelle
