// What a server (or anything posing as one) sends the browser build's client: the protocol
// stream, cut into two pieces where the first byte says, and the identity file the page reads.
#include "fuzz/fuzz_support.h"
#include "platform/clouddb/wire_identity.h"
#include "platform/clouddb/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = morvelle::fuzz::AsText(data, size);
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  morvelle::WireReader reader(4096);
  reader.Feed(text.substr(0, cut));
  for (int piece = 0; piece < 2; ++piece) {
    while (true) {
      morvelle::Result<std::optional<morvelle::WireOp>> op = reader.Next();
      if (!op || !op.value()) break;
      (void)op.value()->headers.Find("Nats-Sequence");
    }
    reader.Feed(text.substr(cut));
  }
  (void)morvelle::DecodeHeaders(text);
  (void)morvelle::ParseWireIdentity(text, "cloud-identity.json");
  return 0;
}
