// The browser build's reading of an identity file: the same device, keys and inbox as the
// desktop's reading of the same file, and clear errors that never quote the secret.
#include "platform/clouddb/wire_identity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "platform/clouddb/identity.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using testing::TempDir;

TEST(WireIdentity, ReadsTheFileProvisioningWritesAsTheDesktopDoes) {
  TempDir dir;
  Result<CloudIdentity> made = CloudIdentity::Generate(IdentityRole::Device, "phone.mia");
  ASSERT_TRUE(made);
  made.value().SetTrustedSenders({made.value().publicKey()});
  ASSERT_TRUE(made.value().Save(dir / "cloud-identity.json"));
  Result<WireIdentity> read = LoadWireIdentity(dir / "cloud-identity.json");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read.value().device);
  EXPECT_EQ(read.value().name, "phone.mia");
  EXPECT_EQ(read.value().publicKey, made.value().publicKey());
  EXPECT_EQ(read.value().inboxPrefix, made.value().InboxPrefix());
  EXPECT_EQ(read.value().trustedSenders, std::vector<std::string>{made.value().publicKey()});

  // The raw seed is the secret key: what it signs checks against the public key.
  EVP_PKEY* key =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, read.value().seed.data(), 32);
  ASSERT_NE(key, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<unsigned char> sig(64);
  size_t len = sig.size();
  const std::string nonce = "server-nonce";
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &len,
                           reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  EXPECT_TRUE(VerifySignature(made.value().publicKey(), nonce, sig));
}

TEST(WireIdentity, AKeyKeptByTheBrowserHasNoSeedInTheFile) {
  Result<CloudIdentity> made = CloudIdentity::Generate(IdentityRole::Device, "page-ena");
  ASSERT_TRUE(made);
  const std::string pub = made.value().publicKey();
  const std::string head =
      R"({"kind":"morvelle-cloud-identity","name":"page-ena","publicKey":")" + pub + R"(",)";
  Result<WireIdentity> kept =
      ParseWireIdentity(head + R"("role":"device","keyStore":"browser"})", "id.json");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept.value().keptByBrowser);
  EXPECT_EQ(kept.value().publicKey, pub);
  EXPECT_EQ(kept.value().inboxPrefix, "_INBOX_d_page-ena");

  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {head + R"("role":"device","keyStore":"disk"})", "\"keyStore\" must be \"browser\""},
      {head + R"("role":"admin","keyStore":"browser"})", "\"keyStore\" must be \"browser\""},
      {head + R"("role":"enrolment","keyStore":"browser"})", "\"role\" must be"},
      {head + R"("role":"device","keyStore":"browser","seed":"SUAM"})", "has no seed"},
  };
  for (const Case& c : cases) {
    Result<WireIdentity> r = ParseWireIdentity(c.text, "id.json");
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST(WireIdentity, RefusesFilesThatAreNotAnIdentityWithoutQuotingThem) {
  const std::string good = R"({"kind":"morvelle-cloud-identity","role":"device","name":"d",)"
                           R"("publicKey":"UX","seed":"SUSECRETSECRET"})";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"{not json SUSECRET", "not a Morvelle cloud identity file"},
      {R"({"kind":"other"})", "not a Morvelle cloud identity file"},
      {good, "the public key is missing or damaged"},
  };
  for (const Case& c : cases) {
    Result<WireIdentity> r = ParseWireIdentity(c.text, "id.json");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(RawPublicKey("UAAAA"));
}

}  // namespace
}  // namespace morvelle
