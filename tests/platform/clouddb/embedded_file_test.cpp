// What an installation keeps in its data folder: the embedded tree's file, the outbox, the device
// identifier and the cloud identity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/identity.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"
#include "platform/device/device_id.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using testing::TempDir;

// Replaces whatever the file held. The stream is a temporary, so it is closed at the end of the
// statement and the text can be read by the next line.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Reads one path from an open database. The drain also completes writes queued before the call, so
// use it only where that is wanted.
CloudValue ReadOnce(CloudDatabase& db, const CloudPath& path) {
  DataRequest r = db.Reference(path).GetValue();
  db.Drain();
  EXPECT_TRUE(r.IsCompleted() && !r.IsFaulted()) << r.ErrorMessage();
  return r.Snapshot().Value();
}

TEST(EmbeddedFile, TheTreeSurvivesReopeningWithTypesAndOrderKept) {
  TempDir dir;
  const auto file = CloudFileIn(dir.path());
  {
    auto db = CloudDatabase::OpenEmbedded(file);
    ASSERT_TRUE(db) << db.error();
    // The dot in "a.b" checks that an identifier needing an escape finds its way back to the same
    // record after reopening.
    db.value()->RootReference().Child("users").Child("a.b").SetRawJsonValue(
        R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
    db.value()
        ->RootReference()
        .Child("tickets")
        .Child("position1")
        .Child("isActive")
        .SetValue("True");
    db.value()
        ->RootReference()
        .Child("tickets")
        .Child("position2")
        .Child("isActive")
        .SetValue(true);
    // Stores position2 first, so the removal that follows has something to remove and is the only
    // work pending when the block ends.
    db.value()->Drain();
    db.value()->RootReference().Child("tickets").Child("position2").Child("isActive").RemoveValue();
    // Not drained: closing writes back what is pending.
  }
  // The first database went out of scope above and released the file; while it was open, this
  // second opening would be refused.
  auto db = CloudDatabase::OpenEmbedded(file);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(ToJsonText(ReadOnce(*db.value(), {"users", "a.b"})),
            R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
  // Only position1 is left, which shows that the undrained removal reached the file.
  EXPECT_EQ(ToJsonText(ReadOnce(*db.value(), {"tickets"})), R"({"position1":{"isActive":"True"}})");
}

TEST(EmbeddedFile, ASecondProcessIsRefusedAndADamagedFileMovedAside) {
  testing::ExpectErrorLog("damaged");
  TempDir dir;
  const auto file = CloudFileIn(dir.path());
  {
    auto first = CloudFile::Open(file);
    ASSERT_TRUE(first) << first.error();
    // A second opening in the same process stands in for another game. It is refused for as long
    // as `first` holds the file, and both are gone at the end of the block.
    auto second = CloudFile::Open(file);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("in use by another running game"), std::string::npos);
  }
  std::filesystem::remove(file);
  WriteFile(file, "this is not a database, just some text that is long enough to matter");
  LogCapture log;
  // Opening succeeds in spite of the unreadable content: the old file is renamed with the ending
  // ".damaged-1" and an empty tree takes its place, so nothing is overwritten.
  auto db = CloudDatabase::OpenEmbedded(file);
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(log.Contains(LogLevel::Error, "damaged"));
  EXPECT_TRUE(std::filesystem::exists(file.string() + ".damaged-1"));
  EXPECT_TRUE(ReadOnce(*db.value(), {"tickets"}).is_null());
}

TEST(EmbeddedFile, OutboxKeepsWritesInOrderUntilRemoved) {
  TempDir dir;
  const auto file = CloudFileIn(dir.path());
  const CloudLayout& layout = CloudLayout::Default();
  {
    auto f = CloudFile::Open(file);
    ASSERT_TRUE(f) << f.error();
    // Queues w0 and w1 as plain writes and w2 as a compare-and-set, so both kinds have to survive
    // in the file. The slash in "dev/1" tests that the path is restored unescaped.
    for (int i = 0; i < 3; ++i) {
      CloudWrite w;
      w.kind = i == 2 ? CloudWrite::Kind::CompareAndSet : CloudWrite::Kind::Set;
      w.where = layout.Locate({"users", "dev/1", "hasClaimed"}).value();
      w.value = i;
      w.expected = "True";
      w.id = "w" + std::to_string(i);
      ASSERT_TRUE(f.value()->AddToOutbox(w));
    }
    // Taking out the oldest entry must leave the order of the others as it was.
    ASSERT_TRUE(f.value()->RemoveFromOutbox("w0"));
  }
  // Reopened so that the entries come from the file and not from memory.
  auto f = CloudFile::Open(file);
  ASSERT_TRUE(f) << f.error();
  auto left = f.value()->LoadOutbox(layout);
  ASSERT_TRUE(left) << left.error();
  ASSERT_EQ(left.value().size(), 2u);
  EXPECT_EQ(left.value()[0].id, "w1");
  // The stored write comes back split as the layout defines it: two keys name the document and the
  // rest is the place inside it.
  EXPECT_EQ(left.value()[0].where.document, (CloudPath{"users", "dev/1"}));
  EXPECT_EQ(left.value()[0].where.inner, (CloudPath{"hasClaimed"}));
  EXPECT_EQ(left.value()[1].kind, CloudWrite::Kind::CompareAndSet);
  EXPECT_EQ(left.value()[1].expected, "True");
}

TEST(DeviceId, MadeOnceStablePerFolderAndDistinctAcrossFolders) {
  TempDir a, b;
  Result<std::string> first = LoadOrCreateDeviceId(a.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(IsValidDeviceId(first.value()));
  // The second call reads the identifier stored by the first one; a different folder gets a
  // different identifier.
  EXPECT_EQ(LoadOrCreateDeviceId(a.path()).value(), first.value());
  EXPECT_NE(LoadOrCreateDeviceId(b.path()).value(), first.value());
}

TEST(DeviceId, ADamagedFileIsMovedAsideAndReplaced) {
  testing::ExpectErrorLog("moved aside");
  TempDir dir;
  // Neither the slash nor the space is allowed in an identifier, so this content counts as damage.
  WriteFile(DeviceIdFileIn(dir.path()), "not/an id\n");
  LogCapture log;
  Result<std::string> id = LoadOrCreateDeviceId(dir.path());
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(IsValidDeviceId(id.value()));
  EXPECT_TRUE(std::filesystem::exists(DeviceIdFileIn(dir.path()).string() + ".damaged-1"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "moved aside"));
  // A hand-written identifier of the accepted form is kept as it is.
  WriteFile(DeviceIdFileIn(dir.path()), "Tablet_7\n");
  // The line break at the end of the file is not part of the identifier.
  EXPECT_EQ(LoadOrCreateDeviceId(dir.path()).value(), "Tablet_7");
}

TEST(CloudIdentityFile, RoundTripsWithTheSecretKeptPrivate) {
  TempDir dir;
  Result<CloudIdentity> made = CloudIdentity::Generate(IdentityRole::Device, "dev.1");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(IsPublicUserKey(made.value().publicKey()));
  const auto file = dir / "identity.json";
  ASSERT_TRUE(made.value().Save(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also contains. 0600
  // means that only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Result<CloudIdentity> loaded = CloudIdentity::Load(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value().name(), "dev.1");
  EXPECT_EQ(loaded.value().publicKey(), made.value().publicKey());
  // The name is escaped as cloud keys are, so the dot in "dev.1" becomes "=2E" and does not split
  // the prefix.
  EXPECT_EQ(loaded.value().InboxPrefix(), "_INBOX_d_dev=2E1");
  // Equal signatures show that the private half survived as well, which equal public keys alone
  // would not prove.
  EXPECT_EQ(loaded.value().Sign("nonce").value(), made.value().Sign("nonce").value());

  ::chmod(file.c_str(), 0644);
  Result<CloudIdentity> shared = CloudIdentity::Load(file);
  // With 0644 other accounts could read the secret, so loading refuses the file, and its message
  // names the command that restores the permissions.
  ASSERT_FALSE(shared);
  EXPECT_NE(shared.error().find("chmod 600"), std::string::npos);
}

TEST(CloudIdentityFile, RefusesDamagedOrMismatchedKeysWithoutQuotingThem) {
  TempDir dir;
  // Both identities have the same role and name, so mixing their files below changes nothing but
  // the keys.
  Result<CloudIdentity> a = CloudIdentity::Generate(IdentityRole::Admin, "admin");
  Result<CloudIdentity> b = CloudIdentity::Generate(IdentityRole::Admin, "admin");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a.value().Save(dir / "a.json"));
  ASSERT_TRUE(b.value().Save(dir / "b.json"));
  Result<std::string> textA = ReadTextFile(dir / "a.json");
  nlohmann::json j = nlohmann::json::parse(textA.value());
  const std::string seed = j["seed"];

  // Pairs the seed of `a` with the public key of `b`. Each is well formed on its own, so only
  // comparing the two reveals the mismatch.
  j["publicKey"] = b.value().publicKey();
  // The permissions are tightened after writing, because a file open to others is refused for that
  // reason before the mismatch could matter.
  WriteFile(dir / "mismatch.json", j.dump());
  ::chmod((dir / "mismatch.json").c_str(), 0600);
  // Puts the matching public key back, so the seed is the only thing wrong in the next file.
  j["publicKey"] = a.value().publicKey();
  // A character in the middle: the last one may only carry padding bits.
  std::string damaged = seed;
  // Picks a replacement that differs from the present character, so the seed is changed whatever
  // was generated.
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  j["seed"] = damaged;
  WriteFile(dir / "damaged.json", j.dump());
  ::chmod((dir / "damaged.json").c_str(), 0600);
  WriteFile(dir / "other.json", R"({"kind":"something else"})");

  for (const char* name : {"mismatch.json", "damaged.json", "other.json", "missing.json"}) {
    SCOPED_TRACE(name);
    Result<CloudIdentity> loaded = CloudIdentity::Load(dir / name);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().find(seed.substr(2, 20)), std::string::npos) << loaded.error();
  }
}

}  // namespace
}  // namespace morvelle
