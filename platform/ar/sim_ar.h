// Private to platform/ar.
// The simulated AR backend: what a phone's AR service would answer, driven by
// the "ar" section of the device profile. Process-wide and outliving scene
// loads, like the phone. Only the AR components (platform/ar) talk to it.
//
// Times here are unscaled device seconds (SimDevice::Now). Session times in
// the profile count from the moment the session starts running (an AR
// scene opens); plane times count seconds of detection, which runs only
// while a plane manager is enabled and the session is tracking.
#pragma once

#include <string>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/core/math.h"
#include "platform/core/result.h"
#include "platform/device/device_profile.h"
#include "platform/device/sim_device.h"

namespace morvelle {

/// One plane of the simulated room and its life.
struct SimPlaneScript {
  struct Update {
    double t = 0.0;
    Vec3 center;
    Vec2 extents;
  };
  std::string name;
  PlaneAlignment alignment = PlaneAlignment::HorizontalUp;
  Vec3 center;
  Quat rotation;
  Vec2 extents{1.0f, 1.0f};
  double t = 0.0;               ///< detection seconds until it is found
  std::vector<Update> updates;  ///< in time order
  double removeAt = -1.0;       ///< detection seconds until it is lost; < 0: never
};

struct SimArConfig {
  bool supported = true;
  bool needsInstall = false;
  double checkSeconds = 0.2;
  double installSeconds = 1.0;
  double initializingSeconds = 0.3;
  /// Explicit states after the session starts: the last entry due wins.
  struct StateAt {
    double t;
    ARSessionState state;
  };
  std::vector<StateAt> states;
  Vec3 cameraPosition{0.0f, 1.4f, -1.0f};
  Vec3 cameraEuler;
  std::vector<SimPlaneScript> planes;

  /// A floor and two walls, found within a second of detection.
  static SimArConfig Defaults();
};

class SimulatedAr {
 public:
  static SimulatedAr& Get();

  /// Reads the profile's "ar" section (absent: the defaults).
  Status Configure(ProfileReader& section);
  /// Defaults, nothing started (tests; also on SimDevice::Reset).
  void Reset();
  const SimArConfig& config() const { return config_; }

  // --- Session ---
  ARSessionState State() const;
  /// Starts the availability check if none was made; answers when it ends.
  DevicePromise<ARSessionState> CheckAvailability();
  /// Starts installing the AR service when it is needed; answers when done.
  DevicePromise<ARSessionState> Install();
  /// A session component became active / inactive (counted).
  void AddSessionUser();
  void RemoveSessionUser();
  int sessionUsers() const { return users_; }

  // --- The phone's pose (where the AR camera is) ---
  Vec3 phonePosition;
  float phoneYaw = 0.0f;
  float phonePitch = 0.0f;
  Quat PhoneRotation() const { return Quat::Euler(phonePitch, phoneYaw, 0.0f); }

 private:
  SimulatedAr();
  void StartCheck(double now);
  /// When the service can run a session (checked and installed), or < 0.
  double ReadyAt() const;

  SimArConfig config_;
  double checkStartedAt_ = -1.0;
  double installStartedAt_ = -1.0;
  int users_ = 0;
  double sessionStartedAt_ = -1.0;
};

}  // namespace morvelle
