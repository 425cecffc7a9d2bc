// Private to platform and app: the engine's start-up, stores and backends.
// The identity a client shows the cloud server: an Ed25519 key pair in the NATS "nkey" text form.
// The server's configuration holds only public keys; the secret seed stays in the identity file
// of the installation (or of the operator), which is written readable by its owner alone. A
// seed is never logged, printed or sent: the server checks a signature of its own challenge.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace morvelle {

/// Enrolment: a one-time identity that lets a browser page register a key of its own for one
/// device (on `enrolSubject()`, and nothing else); the server forgets it once used.
enum class IdentityRole { Device, Admin, Enrolment };

/// "device", "admin" or "enrolment", as identity files spell it.
std::string_view IdentityRoleName(IdentityRole role);

class CloudIdentity {
 public:
  /// A new key pair for a device (name: its device identifier) or an administrator (name: a
  /// label such as "admin").
  static Result<CloudIdentity> Generate(IdentityRole role, std::string name);
  /// Reads an identity file written by Save. Errors name the file and never quote the seed.
  static Result<CloudIdentity> Load(const std::filesystem::path& file);

  CloudIdentity(const CloudIdentity&) = default;
  CloudIdentity& operator=(const CloudIdentity&) = default;
  CloudIdentity(CloudIdentity&&) = default;
  CloudIdentity& operator=(CloudIdentity&&) = default;
  ~CloudIdentity();

  /// Writes the identity file, readable and writable by its owner only, replacing any file there.
  Status Save(const std::filesystem::path& file) const;

  IdentityRole role() const { return role_; }
  /// The device identifier, or the administrator's label.
  const std::string& name() const { return name_; }
  /// The public key ("U" and 55 more characters).
  const std::string& publicKey() const { return publicKey_; }
  /// The subject prefix of this client's reply inboxes; the server lets it read only those.
  std::string InboxPrefix() const;

  /// Signs the server's challenge (or any text) with the secret key.
  Result<std::vector<unsigned char>> Sign(std::string_view challenge) const;

  /// A device's: the public keys of the administrators whose push messages it accepts, given
  /// to it when it was provisioned. Empty for an administrator (and for a device provisioned
  /// before push messages were signed: it must be provisioned again).
  const std::vector<std::string>& trustedSenders() const { return trustedSenders_; }
  void SetTrustedSenders(std::vector<std::string> keys) { trustedSenders_ = std::move(keys); }

  /// An enrolment's: the subject its one request goes to.
  const std::string& enrolSubject() const { return enrolSubject_; }
  void SetEnrolSubject(std::string subject) { enrolSubject_ = std::move(subject); }

 private:
  CloudIdentity() = default;

  IdentityRole role_ = IdentityRole::Device;
  std::string name_;
  std::string publicKey_;
  std::string seed_;  // the secret, in nkey text form
  std::vector<std::string> trustedSenders_;
  std::string enrolSubject_;
};

/// True when `signature` is the Ed25519 signature of `data` by the holder of `publicKey` (an
/// nkey public key text).
bool VerifySignature(std::string_view publicKey, std::string_view data,
                     const std::vector<unsigned char>& signature);

/// True for a well-formed public user key (right length, alphabet, prefix and checksum).
bool IsPublicUserKey(std::string_view key);

/// Frees what the crypto library keeps for the calling thread (its error queue). For
/// callbacks on threads the client library owns: such a thread may end while the process
/// exits, after the crypto library stopped freeing what a thread leaves behind.
void ReleaseThreadCryptoState();

}  // namespace morvelle
