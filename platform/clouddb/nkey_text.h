// Private to platform/clouddb.
//
// The text form of an installation's keys as the server reads them (nkeys): base32 (RFC 4648,
// no padding) of the prefix bytes, the 32 key bytes and a CRC-16 (XMODEM) of everything before
// it, little end first. The desktop identity (with the crypto library) and the browser's
// (without it) read and write keys through these.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelle::nkey {

inline constexpr uint8_t kPrefixSeed = 18 << 3;  // "S"
inline constexpr uint8_t kPrefixUser = 20 << 3;  // "U"
inline constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

inline uint16_t Crc16(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0;
  for (const uint8_t b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

inline std::string Base32(const std::vector<uint8_t>& bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kBase32[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) out.push_back(kBase32[(buffer << (5 - bits)) & 31]);
  return out;
}

inline std::optional<std::vector<uint8_t>> FromBase32(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const char* at = c == '\0' ? nullptr : std::strchr(kBase32, c);
    if (at == nullptr) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(at - kBase32);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<uint8_t>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

/// The text of `bytes` (prefix and key) with its checksum.
inline std::string Encode(std::vector<uint8_t> bytes) {
  const uint16_t crc = Crc16(bytes);
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return Base32(bytes);
}

/// The payload (prefix and key) of a key's text after checking its checksum; nothing when the
/// text is not base32 or does not check.
inline std::optional<std::vector<uint8_t>> Decode(std::string_view text) {
  std::optional<std::vector<uint8_t>> bytes = FromBase32(text);
  if (!bytes || bytes->size() < 3) return std::nullopt;
  const uint16_t stored =
      static_cast<uint16_t>((*bytes)[bytes->size() - 2] | ((*bytes)[bytes->size() - 1] << 8));
  bytes->resize(bytes->size() - 2);
  if (Crc16(*bytes) != stored) return std::nullopt;
  return bytes;
}

}  // namespace morvelle::nkey
