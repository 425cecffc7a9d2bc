// The settings file: read as --settings reads it, then taken by the cloud and the app.
#include "app/game_session.h"
#include "fuzz/fuzz_support.h"
#include "platform/clouddb/cloud_settings.h"
#include "platform/core/engine.h"
#include "platform/core/json_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvelle::fuzz::QuietLog();
  morvelle::Result<nlohmann::json> json =
      morvelle::ParseJson(morvelle::fuzz::AsText(data, size), "settings.json");
  if (!json) return 0;
  (void)morvelle::ParseCloudSettings(json.value(), "/");
  morvelle::AppSettings app;
  morvelle::ApplyAppSettings(json.value(), app);
  return 0;
}
