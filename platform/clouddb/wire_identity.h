// An installation's identity where the crypto library is not there (the browser): the identity
// file `morvelle-admin provision-device` writes, read as the desktop reads it, and its keys as
// raw bytes for the platform's own Ed25519 (wire_crypto.h). The seed is never logged or shown;
// errors name the file and never quote it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace morvelle {

struct WireIdentity {
  bool device = true;  ///< false: an administrator's
  std::string name;    ///< the device identifier
  std::string publicKey;
  std::string inboxPrefix;
  std::array<uint8_t, 32> seed{};  ///< the secret key's raw bytes (unless keptByBrowser)
  /// The secret key is the browser's own, made by the page at enrolment and kept where it
  /// cannot be read out ("keyStore": "browser"); the file holds no seed.
  bool keptByBrowser = false;
  std::vector<std::string> trustedSenders;

  ~WireIdentity() { seed.fill(0); }
};

/// Reads an identity file's text (`where` names it in errors).
Result<WireIdentity> ParseWireIdentity(std::string_view text, const std::string& where);
/// Reads an identity file.
Result<WireIdentity> LoadWireIdentity(const std::filesystem::path& file);
/// The 32 key bytes of an nkey public user key ("U..."), checksum checked.
std::optional<std::array<uint8_t, 32>> RawPublicKey(std::string_view key);

}  // namespace morvelle
