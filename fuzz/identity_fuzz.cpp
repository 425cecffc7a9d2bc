// Cloud identity files (cloud-identity.json, admin-identity.json).
#include "fuzz/fuzz_support.h"
#include "platform/clouddb/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Load takes a path, so the input goes through a real file; each run truncates and rewrites the
  // same one.
  const std::filesystem::path file = morvelle::fuzz::WriteInput(
      morvelle::fuzz::WorkDir() / "cloud-identity.json", morvelle::fuzz::AsText(data, size));
  morvelle::Result<morvelle::CloudIdentity> id = morvelle::CloudIdentity::Load(file);
  if (id) (void)id.value().InboxPrefix();
  return 0;
}
