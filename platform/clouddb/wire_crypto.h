// Ed25519 for the wire client where the crypto library is not there: the browser's own
// (WebCrypto), which answers later. Both calls answer on the main thread, between frames,
// through `done`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace morvelle {

/// Signs `data` with the secret key `seed`.
void BrowserSign(const std::array<uint8_t, 32>& seed, std::string data,
                 std::function<void(Result<std::vector<unsigned char>>)> done);
/// Signs `data` with the device key the page made at enrolment and keeps (never readable),
/// found by its public key.
void BrowserSignWithKeptKey(std::string publicKey, std::string data,
                            std::function<void(Result<std::vector<unsigned char>>)> done);
/// Checks `signature` over `data` against the nkey public key `publicKey`.
void BrowserVerify(std::string publicKey, std::string data, std::vector<unsigned char> signature,
                   std::function<void(bool)> done);

}  // namespace morvelle
