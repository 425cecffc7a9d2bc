// AR scenes on the simulated backend: a fresh device per test, the game's
// components, and a profile written inline.
#pragma once

#include <string>

#include "app/game.h"
#include "platform/ar/ar_planes.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

/// An AR rig (session, origin with its camera, plane manager, ray casts)
/// plus `extra` objects.
inline std::string ArScene(const std::string& extra = "", bool managerEnabled = true,
                           const std::string& templates = "{}") {
  return R"({"scene": "AR", "objects": [
    {"name": "Session", "components": [{"type": "ARSession"}]},
    {"name": "Origin", "components": [{"type": "ARSessionOrigin", "camera": {"ref": "Origin/Camera"}},
      {"type": "ARPlaneManager", "enabled": )" +
         std::string(managerEnabled ? "true" : "false") + R"(}, {"type": "ARRaycastManager"}],
     "children": [{"name": "Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]}]})" +
         extra + R"(], "templates": )" + templates + "}";
}

class ArFixture : public SceneFixture {
 protected:
  ArFixture() {
    SimDevice::Get().Reset();
    SetUpGame(engine);
  }
  ~ArFixture() override { SimDevice::Get().Reset(); }

  /// Configures the device from a profile written as JSON.
  Status UseProfile(const std::string& json) {
    Result<DeviceProfile> p = DeviceProfile::FromJson(Json::parse(json), "dev.json");
    if (!p) return Error{p.error()};
    return ConfigureSimulatedDevice(p.value());
  }
  ARPlaneManager& Planes() { return ComponentOn<ARPlaneManager>("Origin"); }
};

}  // namespace morvelle::testing
