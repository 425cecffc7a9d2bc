/*
 * Turns the JSON text of an identity file into a WireIdentity, stopping at the first check that
 * fails with an error that names the file. LoadWireIdentity reads the text, hands it to
 * ParseWireIdentity and overwrites it afterwards. The secret key is either a seed in the text or a
 * key kept by the browser, and a file that claims both is refused. The identity's own public key
 * and those of its senders pass through RawPublicKey, so an accepted one decodes to 32 bytes.
 */
#include "platform/clouddb/wire_identity.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nkey_text.h"
#include "platform/core/json_file.h"

namespace morvelle {
using nkey::Decode;
using nkey::kPrefixSeed;
using nkey::kPrefixUser;

// The decoded form is one prefix byte and 32 key bytes, hence 33. The prefix test turns away
// well-formed nkeys of another kind, such as an account's.
std::optional<std::array<uint8_t, 32>> RawPublicKey(std::string_view key) {
  std::optional<std::vector<uint8_t>> bytes = Decode(key);
  if (!bytes || bytes->size() != 33 || (*bytes)[0] != kPrefixUser) return std::nullopt;
  std::array<uint8_t, 32> raw{};
  std::memcpy(raw.data(), bytes->data() + 1, 32);
  return raw;
}

Result<WireIdentity> ParseWireIdentity(std::string_view text, const std::string& where) {
  // The parser's own message is not passed on: it quotes the text, which holds the secret.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // Text that is not JSON gives a discarded value instead of an exception, and is_object is false
  // for it. That test comes first because `value` throws on anything but an object.
  if (!j.is_object() || j.value("kind", std::string()) != "morvelle-cloud-identity") {
    return Error{where + ": not a Morvelle cloud identity file"};
  }
  // A missing field and one of another type both come back empty, so `"name": 5` is reported as
  // missing.
  const auto text_of = [&](const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  WireIdentity id;
  const std::string role = text_of("role");
  if (role != "device" && role != "admin") {
    return Error{where + ": \"role\" must be \"device\" or \"admin\""};
  }
  id.device = role == "device";
  id.name = text_of("name");
  if (id.name.empty()) return Error{where + ": \"name\" is missing"};
  id.publicKey = text_of("publicKey");
  if (!RawPublicKey(id.publicKey)) return Error{where + ": the public key is missing or damaged"};
  if (const auto store = j.find("keyStore"); store != j.end()) {
    if (!store->is_string() || store->get<std::string>() != "browser" || !id.device) {
      return Error{where + ": \"keyStore\" must be \"browser\" (a device's key kept by the page)"};
    }
    id.keptByBrowser = true;
  }
  std::string seedText = text_of("seed");
  std::optional<std::vector<uint8_t>> seed = Decode(seedText);
  std::fill(seedText.begin(), seedText.end(), '\0');
  if (id.keptByBrowser) {
    // Tests for the field itself, so even an empty seed is refused here.
    if (j.contains("seed")) {
      return Error{where + ": a key kept by the browser has no seed in the file"};
    }
  } else {
    // A decoded seed is two prefix bytes and 32 key bytes, hence 34. The mask keeps the top five
    // bits of the first byte, as the low three already belong to the key's type.
    if (!seed || seed->size() != 34 || ((*seed)[0] & 0xF8) != kPrefixSeed) {
      return Error{where + ": the secret key is missing or damaged"};
    }
    std::memcpy(id.seed.data(), seed->data() + 2, 32);
    std::fill(seed->begin(), seed->end(), 0);
  }
  // Without the field the list stays empty; one bad entry refuses the whole file.
  if (const auto t = j.find("trustedSenders"); t != j.end()) {
    if (!t->is_array()) return Error{where + ": \"trustedSenders\" must be a list of public keys"};
    for (const auto& key : *t) {
      if (!key.is_string() || !RawPublicKey(key.get<std::string>())) {
        return Error{where + ": trustedSenders: not a public key"};
      }
      id.trustedSenders.push_back(key.get<std::string>());
    }
  }
  // As the desktop's identity names its inboxes (identity.h).
  id.inboxPrefix = std::string(id.device ? "_INBOX_d_" : "_INBOX_a_") + EscapeCloudKey(id.name);
  return id;
}

Result<WireIdentity> LoadWireIdentity(const std::filesystem::path& file) {
  Result<std::string> text = ReadTextFile(file, 64 * 1024);
  if (!text) return Error{text.error()};
  Result<WireIdentity> id = ParseWireIdentity(text.value(), file.string());
  // Runs whether or not the parse succeeded; the identity holds its own copies of the strings.
  std::fill(text.value().begin(), text.value().end(), '\0');
  return id;
}

}  // namespace morvelle
