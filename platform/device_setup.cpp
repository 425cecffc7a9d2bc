/*
 * Wires the simulated device into the engine: a profile is split by section among the services
 * that read one, and a hook on the engine then drives the device in step with the frames. The hook
 * is separate from the profile, so a new profile can be configured without attaching again.
 */
#include "platform/device_setup.h"

#include <functional>
#include <string_view>

#include "platform/ar/ar.h"
#include "platform/ar/ar_geo_setup.h"
#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/device/compass.h"
#include "platform/device/local_clock.h"
#include "platform/device/location_service.h"
#include "platform/device/permissions.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

// Each service that reads a profile section: its section's name and the
// function that takes the section (and keeps what it needs).
struct SectionService {
  std::string_view section;
  std::function<Status(ProfileReader&)> configure;
};

}  // namespace

Status ConfigureSimulatedDevice(const DeviceProfile& profile) {
  SimDevice& device = SimDevice::Get();
  device.Reset();
  device.SetProfile(profile);
  const SectionService services[] = {
      {"location", LocationService::Configure},
      {"compass", Compass::Configure},
      {"permissions", Permissions::Configure},
      {"ar", ConfigureSimulatedAr},
      {"earth", ConfigureEarth},
      {"clock", LocalClock::Configure},
  };
  // The table's order is the order of configuration. The first failure returns at once, so later
  // services are not configured, while the reset and the services before it stay done.
  for (const SectionService& service : services) {
    ProfileReader reader = profile.Section(service.section);
    if (Status s = service.configure(reader); !s) return s;
    if (Status s = reader.Finish(); !s) return s;
  }
  return {};
}

void AttachDeviceToFrameLoop(Engine& engine) {
  engine.AddInputHook([&engine] {
    WalkByArrowKeys(engine);
    SimDevice::Get().Advance(engine.time().unscaledTime);
  });
}

void WalkByArrowKeys(Engine& engine) {
  if (LocationService::users() == 0) return;
  const Input& input = engine.input();
  const auto held = [&input](const char* key) { return input.GetKey(key) ? 1.0 : 0.0; };
  // Opposite keys cancel: left and right together give 0, the same as neither.
  const double east = held("right") - held("left");
  const double north = held("up") - held("down");
  if (east == 0.0 && north == 0.0) return;
  // Scaled by frame time, so speed does not depend on frame rate: at 4 metres a second, a 0.05 s
  // frame moves 0.2 m.
  const double metres = kArrowWalkSpeed * engine.time().unscaledDeltaTime;
  LocationService::Walk(east * metres, north * metres);
}

}  // namespace morvelle
