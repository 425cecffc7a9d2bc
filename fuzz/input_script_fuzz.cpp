// Input scripts (JSON lines) as the headless runner reads them.
#include "app/input_script.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvelle::Result<morvelle::InputScript> script =
      morvelle::ParseInputScript(morvelle::fuzz::AsText(data, size), "input.jsonl");
  if (script) {
    for (const morvelle::InputEvent& event : script.value().events) (void)event.FrameAt(60.0);
  }
  return 0;
}
