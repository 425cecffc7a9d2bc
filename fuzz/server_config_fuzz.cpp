// A server folder's files as morvelle-admin reads them: server.json and a device record.
// The input is both: the part before the first NUL byte is server.json, the rest the record.
#include "fuzz/fuzz_support.h"
#include "platform/clouddb/server/provisioning.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = morvelle::fuzz::AsText(data, size);
  const size_t nul = text.find('\0');
  const std::string_view server = text.substr(0, nul);
  const std::string_view record =
      nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  const std::filesystem::path dir = morvelle::fuzz::WorkDir() / "server";
  morvelle::fuzz::WriteInput(dir / "server.json", server);
  morvelle::fuzz::WriteInput(dir / "devices" / "dev.json", record);
  (void)morvelle::ReadServerFolder(dir);
  (void)morvelle::ProvisionedDevices(dir);
  return 0;
}
