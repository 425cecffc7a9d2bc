/*
 * Creates, stores and uses Ed25519 identities: a role and a name with a key pair kept in nkey text
 * form. An identity comes either from fresh random bytes or from a JSON file, which is accepted
 * only if the public key derived again from its seed matches the one stored. The seed stays as
 * text and is decoded to raw bytes when a key is needed. Saving and loading share field names and
 * role words, so they must change together. Checking a signature needs no identity, only the
 * signer's public key text.
 */
#include "platform/clouddb/identity.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nkey_text.h"
#include "platform/core/json_file.h"

namespace morvelle {
namespace {

// An identity file is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxIdentityFileBytes = 64 * 1024;

// Written by Save and required by Load: changing it makes every identity file already on disk
// unreadable.
constexpr char kFileKind[] = "morvelle-cloud-identity";

using nkey::Decode;
using nkey::Encode;
using nkey::kPrefixSeed;
using nkey::kPrefixUser;

// One prefix byte and 32 key bytes make 33. The nkey encoding adds a two-byte checksum, and 35
// bytes in base32 are the 56 characters that IsPublicUserKey expects.
std::string PublicKeyText(const std::array<uint8_t, 32>& raw) {
  std::vector<uint8_t> bytes{kPrefixUser};
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  return Encode(std::move(bytes));
}

// A seed carries two prefixes, its own and that of the key type, packed into two bytes so that
// each fills one base32 letter. With the standard nkey values, 144 for a seed and 160 for a user,
// the bytes are 144 | 5 = 149 and 0, and the text starts with "SU".
std::string SeedText(const std::array<uint8_t, 32>& raw) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(kPrefixSeed | (kPrefixUser >> 5)),
                             static_cast<uint8_t>((kPrefixUser & 31) << 3)};
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  std::string text = Encode(std::move(bytes));
  std::fill(bytes.begin(), bytes.end(), 0);
  return text;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

Pkey KeyFromSeed(const std::array<uint8_t, 32>& seed) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

// Undoes SeedText: 34 bytes are the two prefix bytes and the 32 of the raw seed. Both prefix bytes
// must match, so a seed of another key type is refused even when its text decodes.
std::optional<std::array<uint8_t, 32>> RawSeed(std::string_view seedText) {
  std::optional<std::vector<uint8_t>> bytes = Decode(seedText);
  if (!bytes || bytes->size() != 34 || (*bytes)[0] != (kPrefixSeed | (kPrefixUser >> 5)) ||
      (*bytes)[1] != ((kPrefixUser & 31) << 3)) {
    return std::nullopt;
  }
  std::array<uint8_t, 32> raw{};
  std::copy(bytes->begin() + 2, bytes->end(), raw.begin());
  std::fill(bytes->begin(), bytes->end(), 0);
  return raw;
}

// Ed25519 derives the public key from the seed alone. Generate uses this to fill in the public
// key, and Load to check the stored one.
std::optional<std::string> PublicKeyOf(const std::array<uint8_t, 32>& seed) {
  Pkey key = KeyFromSeed(seed);
  if (!key) return std::nullopt;
  std::array<uint8_t, 32> pub{};
  size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != pub.size()) {
    return std::nullopt;
  }
  return PublicKeyText(pub);
}

}  // namespace

// These words go into the identity file and Load compares against them literally. The switch has
// no default, so a compiler can warn when a new role is not handled.
std::string_view IdentityRoleName(IdentityRole role) {
  switch (role) {
    case IdentityRole::Admin:
      return "admin";
    case IdentityRole::Enrolment:
      return "enrolment";
    case IdentityRole::Device:
      break;
  }
  return "device";
}

// The length and first letter are cheap tests that spare decoding most wrong input; the decoded
// size and prefix byte then decide.
bool IsPublicUserKey(std::string_view key) {
  if (key.size() != 56 || key.front() != 'U') return false;
  std::optional<std::vector<uint8_t>> bytes = Decode(key);
  return bytes && bytes->size() == 33 && (*bytes)[0] == kPrefixUser;
}

CloudIdentity::~CloudIdentity() {
  // Best effort: the secret does not linger in freed memory.
  std::fill(seed_.begin(), seed_.end(), '\0');
}

// The subject an enrolment identity needs is not set here. Load refuses an enrolment file without
// one, so it must be filled in before Save.
Result<CloudIdentity> CloudIdentity::Generate(IdentityRole role, std::string name) {
  if (name.empty()) return Error{"an identity needs a name"};
  std::array<uint8_t, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    return Error{"cannot draw random bytes for a new key"};
  }
  std::optional<std::string> pub = PublicKeyOf(seed);
  if (!pub) return Error{"cannot make an Ed25519 key"};
  CloudIdentity id;
  id.role_ = role;
  id.name_ = std::move(name);
  id.publicKey_ = *pub;
  id.seed_ = SeedText(seed);
  std::fill(seed.begin(), seed.end(), 0);
  return id;
}

std::string CloudIdentity::InboxPrefix() const {
  // Devices and administrators get distinct first letters, so that no device name can
  // produce another client's inbox subject.
  const char* prefix = role_ == IdentityRole::Admin       ? "_INBOX_a_"
                       : role_ == IdentityRole::Enrolment ? "_INBOX_e_"
                                                          : "_INBOX_d_";
  // Save also writes this prefix into enrolment files, so a change to the scheme leaves files
  // already written with the old prefix.
  return prefix + EscapeCloudKey(name_);
}

// The seed text is decoded afresh for each signature, and the raw copy is overwritten as soon as
// OpenSSL has built its key from it.
Result<std::vector<unsigned char>> CloudIdentity::Sign(std::string_view challenge) const {
  std::optional<std::array<uint8_t, 32>> seed = RawSeed(seed_);
  if (!seed) return Error{"the identity's secret key is malformed"};
  Pkey key = KeyFromSeed(*seed);
  std::fill(seed->begin(), seed->end(), 0);
  if (!key) return Error{"the identity's secret key is malformed"};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::vector<unsigned char> signature(64);
  size_t len = signature.size();
  // No digest is named because Ed25519 does its own hashing; OpenSSL therefore takes the message
  // in one call, not in pieces. `len` goes in as the room available, 64 bytes, and comes back as
  // the length used.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &len,
                     reinterpret_cast<const unsigned char*>(challenge.data()),
                     challenge.size()) != 1) {
    return Error{"cannot sign the server's challenge"};
  }
  signature.resize(len);
  return signature;
}

Status CloudIdentity::Save(const std::filesystem::path& file) const {
  nlohmann::ordered_json j;
  j["kind"] = kFileKind;
  j["role"] = IdentityRoleName(role_);
  j["name"] = name_;
  j["publicKey"] = publicKey_;
  j["seed"] = seed_;
  // Left out when empty; Load reads a missing list as no trusted senders.
  if (!trustedSenders_.empty()) j["trustedSenders"] = trustedSenders_;
  if (role_ == IdentityRole::Enrolment) {
    // What the page needs to ask without knowing the server's naming.
    j["enrolSubject"] = enrolSubject_;
    j["inbox"] = InboxPrefix();
  }
  std::string text = j.dump(2) + "\n";

  std::error_code ec;
  // An error here is not reported on its own: without the folder, the mkstemp below fails and
  // gives the message.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // A temporary name of its own (mkstemp makes it owner-only), so two writers never share one.
  std::string pattern = file.string() + ".new-XXXXXX";
  // mkstemp replaces the X's in `pattern` itself, so the temporary path can be taken only after
  // this call.
  const int fd = ::mkstemp(pattern.data());
  const std::filesystem::path temp = pattern;
  if (fd < 0) return Error{file.string() + ": cannot be created: " + std::strerror(errno)};
  // A short write counts as a failure and is not continued.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync stands before `&& ok` so that it runs whatever the write returned. The data must reach
  // the disk before the rename, or a crash could leave the final name on an incomplete file.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  std::fill(text.begin(), text.end(), '\0');
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return Error{temp.string() + ": cannot be written"};
  }
  // The temporary file lies in the same folder, so the rename replaces the old file in one step: a
  // reader finds either the old identity or the new one.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return Error{file.string() + ": cannot be written: " + ec.message()};
  }
  return {};
}

Result<CloudIdentity> CloudIdentity::Load(const std::filesystem::path& file) {
  Result<std::string> text = ReadTextFile(file, kMaxIdentityFileBytes);
  if (!text) return Error{text.error()};
  const std::string where = file.string();
  // The parser's own message is not passed on: it quotes the text, which holds the secret.
  Result<nlohmann::json> parsed = ParseJson(text.value(), where);
  std::fill(text.value().begin(), text.value().end(), '\0');
  if (!parsed) return Error{where + ": not a Morvelle cloud identity file (not valid JSON)"};
  const nlohmann::json& j = parsed.value();
  // Gives "" both for a missing field and for one that is not text, so the checks below treat the
  // two alike.
  const auto text_of = [&](const char* key) -> std::string {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!j.is_object() || text_of("kind") != kFileKind) {
    return Error{where + ": not a Morvelle cloud identity file"};
  }
  CloudIdentity id;
  const std::string role = text_of("role");
  if (role == "device") {
    id.role_ = IdentityRole::Device;
  } else if (role == "admin") {
    id.role_ = IdentityRole::Admin;
  } else if (role == "enrolment") {
    id.role_ = IdentityRole::Enrolment;
    id.enrolSubject_ = text_of("enrolSubject");
    if (id.enrolSubject_.empty()) return Error{where + ": \"enrolSubject\" is missing"};
  } else {
    return Error{where + ": \"role\" must be \"device\", \"admin\" or \"enrolment\""};
  }
  id.name_ = text_of("name");
  id.publicKey_ = text_of("publicKey");
  id.seed_ = text_of("seed");
  if (id.name_.empty()) return Error{where + ": \"name\" is missing"};
  if (const auto t = j.find("trustedSenders"); t != j.end()) {
    if (!t->is_array()) return Error{where + ": \"trustedSenders\" must be a list of public keys"};
    // One bad entry refuses the whole file instead of being skipped; the message gives its index,
    // counted from zero.
    for (size_t i = 0; i < t->size(); ++i) {
      const nlohmann::json& key = (*t)[i];
      if (!key.is_string() || !IsPublicUserKey(key.get<std::string>())) {
        return Error{fmt::format("{}: trustedSenders[{}]: not a public key", where, i)};
      }
      id.trustedSenders_.push_back(key.get<std::string>());
    }
  }
  std::optional<std::array<uint8_t, 32>> seed = RawSeed(id.seed_);
  if (!seed) return Error{where + ": the secret key is missing or damaged"};
  // Catches a file whose two keys were edited or mixed up, which would otherwise show only when a
  // signature is rejected elsewhere.
  std::optional<std::string> pub = PublicKeyOf(*seed);
  std::fill(seed->begin(), seed->end(), 0);
  if (!pub || *pub != id.publicKey_) {
    return Error{where + ": the public key does not belong to the secret key"};
  }
  struct stat st {};
  // The mask keeps the group and other bits, and any one of them is enough to refuse: mode 0640
  // leaves 040, while 0600 leaves 0.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    return Error{where +
                 ": holds a secret key but other users may read it; make it readable by "
                 "its owner only (chmod 600)"};
  }
  return id;
}

// Malformed keys, signatures of the wrong length and OpenSSL failures all give false, just as a
// signature that does not match does; the caller cannot tell them apart.
bool VerifySignature(std::string_view publicKey, std::string_view data,
                     const std::vector<unsigned char>& signature) {
  if (!IsPublicUserKey(publicKey) || signature.size() != 64) return false;
  std::optional<std::vector<uint8_t>> bytes = Decode(publicKey);
  if (!bytes || bytes->size() != 33) return false;
  // Skips the prefix byte: the raw key is bytes 1 to 32 of the 33 decoded.
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes->data() + 1, 32));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The comparison with 1 matters: OpenSSL returns 0 for a mismatch but may return a negative
  // number for other errors, which would count as true on its own.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// Frees what OpenSSL keeps for the calling thread only, so it must be called on the thread that is
// ending, after its last use of OpenSSL.
void ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }

}  // namespace morvelle
