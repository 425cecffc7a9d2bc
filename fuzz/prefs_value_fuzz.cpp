// Values given to the prefs command and kept in the prefs store: the input is the command's
// arguments separated by NUL bytes ("set", key, type, value), run against one store.
#include <sstream>
#include <vector>

#include "app/prefs_command.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvelle::fuzz::QuietLog();
  const std::string_view text = morvelle::fuzz::AsText(data, size);
  std::vector<std::string> args;
  size_t start = 0;
  while (args.size() < 8) {
    const size_t nul = text.find('\0', start);
    args.emplace_back(text.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  const std::filesystem::path dir = morvelle::fuzz::WorkDir() / "prefs";
  std::ostringstream out;
  std::ostringstream err;
  (void)morvelle::RunPrefsCommand(dir, args, out, err);
  (void)morvelle::RunPrefsCommand(dir, {"dump"}, out, err);
  return 0;
}
