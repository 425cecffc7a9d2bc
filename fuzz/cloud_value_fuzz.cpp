// Values of the cloud tree as they arrive from the server or another device, and push
// messages: parsed, shown as the game shows them, compared and written back.
#include "fuzz/fuzz_support.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/cloud_value.h"
#include "platform/core/json_file.h"
#include "platform/messaging/nats_messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = morvelle::fuzz::AsText(data, size);
  morvelle::Result<morvelle::CloudValue> value = morvelle::ParseOrderedJson(text, "value");
  if (value) {
    (void)morvelle::TextForm(value.value());
    const std::string again = morvelle::ToJsonText(value.value());
    morvelle::Result<morvelle::CloudValue> back = morvelle::ParseOrderedJson(again, "value");
    if (back && !morvelle::SameValue(value.value(), back.value())) __builtin_trap();
  }
  (void)morvelle::PushMessageFromJson(text);
  (void)morvelle::EscapeCloudKey(text);
  return 0;
}
