// Where an object of a game scene is on the screen at a frame, for the browser tests that tap
// it in a page: the scene played here, natively, with the same device profile, frame time and
// screen size as the page's scripted run (a scripted run is the same in both builds).
//
//   morvelle-screen-point SCENE OBJECT FRAME WIDTH HEIGHT [DEVICE_PROFILE]
//
// Prints {"x":..,"y":..} in the input script's pixels (origin bottom left), the object as
// it stands after FRAME - 1 frames, so a touch at FRAME lands on it.
#include <fmt/format.h>

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "app/game.h"
#include "platform/core/engine.h"
#include "platform/device/device_profile.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "platform/render/camera.h"

namespace {

bool Number(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int Fail(const std::string& why) {
  std::cerr << "morvelle-screen-point: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvelle;
  int frame = 0;
  int width = 0;
  int height = 0;
  if (argc < 6 || argc > 7 || !Number(argv[3], frame) || !Number(argv[4], width) ||
      !Number(argv[5], height) || frame < 1 || width < 1 || height < 1) {
    return Fail("usage: SCENE OBJECT FRAME WIDTH HEIGHT [DEVICE_PROFILE]");
  }
  DeviceProfile profile;
  if (argc == 7) {
    Result<DeviceProfile> read = DeviceProfile::Read(argv[6]);
    if (!read) return Fail(read.error());
    profile = read.value();
  }
  Engine engine;
  SetUpGame(engine);
  engine.random().Seed(1);
  if (Status s = engine.catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes"); !s)
    return Fail(s.error());
  if (Status s = ConfigureSimulatedDevice(profile); !s) return Fail(s.error());
  const Vec2 screen{static_cast<float>(width), static_cast<float>(height)};
  engine.input().SetScreenSize(screen);
  if (!engine.LoadSceneNow(argv[1])) return Fail(fmt::format("cannot load the scene {}", argv[1]));
  for (int i = 1; i < frame; ++i) engine.Frame(1.0 / 60.0);
  const GameObject* object = engine.scene().FindByPath(argv[2]);
  const Camera* camera = Camera::Main(engine.scene());
  if (object == nullptr || !object->activeInHierarchy()) {
    return Fail(fmt::format("no active {} at frame {}", argv[2], frame));
  }
  if (camera == nullptr) return Fail("the scene has no main camera");
  const Vec3 p = camera->WorldToScreenPoint(object->transform().Position(), screen);
  if (p.z <= 0 || p.x < 0 || p.y < 0 || p.x >= screen.x || p.y >= screen.y) {
    return Fail(fmt::format("{} is off the screen at frame {}", argv[2], frame));
  }
  std::cout << fmt::format("{{\"x\":{},\"y\":{}}}\n", p.x, p.y);
  engine.scene().Unload();
  SimDevice::Get().Reset();
  return 0;
}
