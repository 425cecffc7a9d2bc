// Simulated device profiles (--device): parsed, checked and handed to every device service.
#include "fuzz/fuzz_support.h"
#include "platform/core/json_file.h"
#include "platform/device/device_profile.h"
#include "platform/device_setup.h"

// Feeds the input through two gates: text that fails to parse stops at the first, and only a
// profile that FromJson accepts reaches the device services. A rejected input is a normal outcome
// and returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvelle::fuzz::QuietLog();
  morvelle::Result<nlohmann::json> json =
      morvelle::ParseJson(morvelle::fuzz::AsText(data, size), "device.json");
  if (!json) return 0;
  morvelle::Result<morvelle::DeviceProfile> profile =
      morvelle::DeviceProfile::FromJson(std::move(json.value()), "device.json");
  if (profile) (void)morvelle::ConfigureSimulatedDevice(profile.value());
  return 0;
}
