// The store file under stress: crashes after a write-back, damaged files, a second opener,
// and a write-back that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "platform/core/log.h"
#include "platform/prefs/prefs_store.h"
#include "tests/platform/prefs/prefs_test_support.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

namespace fs = std::filesystem;
using testing::OpenStore;
using testing::RawExec;
using testing::ReadBytes;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteBytes;

// Puts the store file through crashes, damage, competing openers and a write limit, then checks
// what a later open finds. Aside builds the name a damaged file is kept under, such as
// prefs.sqlite.damaged-1. Tests that abandon a store or change process limits do so in a child,
// which reports back through its exit code. The others prepare a file, open it in an inner scope
// and open it again afterwards; the scopes matter, because an open store holds a lock that refuses
// a second open even within one process.
fs::path Aside(const fs::path& file, int n) {
  fs::path aside = file;
  aside += ".damaged-" + std::to_string(n);
  return aside;
}

// A child game writes, writes back one of three ways, then dies without any clean-up.
TEST(PrefsDurability, WrittenBackChangesSurviveACrash) {
  struct Case {
    const char* name;
    // Takes the owning pointer by reference so that the destructor case can reset it and leave the
    // caller with null.
    std::function<void(std::unique_ptr<PrefsStore>&)> writeBack;
  };
  // The first MaybeWriteBack on a store writes at once, even at time 0; the interval only counts
  // from the write before.
  const Case cases[] = {
      {"Flush", [](auto& store) { (void)store->Flush(); }},
      {"MaybeWriteBack", [](auto& store) { store->MaybeWriteBack(0.0); }},
      {"destructor", [](auto& store) { store.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "prefs.sqlite";
    const int code = RunInChild([&] {
      auto opened = PrefsStore::Open(file);
      if (!opened) return 1;
      auto store = std::move(opened.value());
      store->SetInt("MoneyAmount", 25);
      store->SetString("Username", "mia");
      c.writeBack(store);
      // Null after the destructor case, which has nothing left to abandon. The other two add a
      // change that is not written back, and release() keeps the destructor from writing it, so it
      // must be missing after the reopen.
      if (store) {
        store->SetInt("NotWrittenBack", 1);
        (void)store.release();  // abandoned, as in a crash
      }
      return 0;
    });
    ASSERT_EQ(code, 0);
    // The crashed holder's lock is gone with it.
    auto reopened = OpenStore(file);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->GetInt("MoneyAmount"), 25);
    EXPECT_EQ(reopened->GetString("Username"), "mia");
    EXPECT_FALSE(reopened->HasKey("NotWrittenBack"));
  }
}

/// Writes a sound store with enough rows to span several pages, then closes it.
void WriteSoundStore(const fs::path& file) {
  auto store = OpenStore(file);
  ASSERT_TRUE(store);
  // 300 values of 100 bytes make at least 30,000 bytes, more than seven pages of 4096. The garbled
  // page case relies on there being more than three.
  for (int i = 0; i < 300; ++i) store->SetString("key" + std::to_string(i), std::string(100, 'v'));
}

// Made with plain SQL under the store's table name and with layout version 1, but with no checks
// on type or value, so the cases can insert rows that the store would reject on reading.
constexpr const char* kForeignTable =
    "CREATE TABLE prefs (key TEXT PRIMARY KEY, type TEXT, value) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

TEST(PrefsDamage, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  testing::ExpectErrorLog("is damaged");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"garbage bytes",
       [](const fs::path& f) {
         std::string garbage;
         for (int i = 0; i < 200; ++i) garbage += "this is not a database\n";
         WriteBytes(f, garbage);
       }},
      {"truncated database",
       [](const fs::path& f) {
         WriteSoundStore(f);
         // The file header survives in the first half, while later pages that the database refers
         // to are gone.
         fs::resize_file(f, fs::file_size(f) / 2);
       }},
      {"garbled page",
       [](const fs::path& f) {
         WriteSoundStore(f);
         std::string bytes = ReadBytes(f);
         ASSERT_GT(bytes.size(), 3 * 4096u);
         // Offsets 8192 to 8255 are the start of the third 4096-byte page, where a b-tree page
         // keeps its header. The file header in the first page stays intact, so the file still
         // looks like a database.
         std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 2 * 4096 + 64, '\xA5');
         WriteBytes(f, bytes);
       }},
      {"broken free-page list",  // only an integrity check sees this: no row reads it
       [](const fs::path& f) {
         WriteSoundStore(f);
         {
           auto store = OpenStore(f);
           ASSERT_TRUE(store);
           store->DeleteAll();  // the table's pages go to the free list
         }
         std::string bytes = ReadBytes(f);
         ASSERT_GT(bytes.size(), 100u);
         // Offset 32 of the SQLite header holds the number of the first free-list page as four
         // big-endian bytes; these make it 2147483647.
         bytes.replace(32, 4, "\x7f\xff\xff\xff");  // first free-list page: out of the file
         WriteBytes(f, bytes);
       }},
      {"another program's database",
       [](const fs::path& f) { RawExec(f, "CREATE TABLE scores (name TEXT, points INTEGER);"); }},
      {"unknown value type",
       [](const fs::path& f) {
         RawExec(f, std::string(kForeignTable) + "INSERT INTO prefs VALUES ('k', 'bool', 1);");
       }},
      {"int out of range",
       [](const fs::path& f) {
         // 1e10 is a valid SQLite number but lies beyond the 32-bit maximum of 2147483647.
         RawExec(f, std::string(kForeignTable) + "INSERT INTO prefs VALUES ('k', 'int', 1e10);");
       }},
      {"missing column",
       [](const fs::path& f) {
         RawExec(f, "CREATE TABLE prefs (key TEXT PRIMARY KEY, value); PRAGMA user_version = 1;");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "prefs.sqlite";
    c.damage(file);
    // Has to be read before the open, which moves the file away and puts a new one under its name.
    const std::string damagedBytes = ReadBytes(file);

    LogCapture log;
    {
      auto store = OpenStore(file);
      ASSERT_TRUE(store);
      EXPECT_TRUE(log.Contains(LogLevel::Error, "damaged"));
      EXPECT_TRUE(log.Contains(LogLevel::Error, file.string()));
      // The store still opens, empty and usable, and tells its owner where the old file went.
      EXPECT_EQ(store->DamagedCopy(), Aside(file, 1));
      EXPECT_TRUE(store->Entries().empty());
      store->SetInt("MoneyAmount", 5);
    }
    // The copy must hold the very bytes that were found, with no attempt at repair, so whatever
    // can be rescued is still there.
    EXPECT_EQ(ReadBytes(Aside(file, 1)), damagedBytes);

    // Drops the error from the first open, so the check below speaks only for the second one.
    log.Clear();
    auto reopened = OpenStore(file);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->DamagedCopy().empty());
    EXPECT_EQ(reopened->GetInt("MoneyAmount"), 5);
    EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
  }
}

TEST(PrefsDamage, EarlierDamagedCopiesAreKept) {
  testing::ExpectErrorLog("is damaged");
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  LogCapture log;
  // The second round overwrites the fresh store that the first open left behind. Number 1 is taken
  // by then, so the new copy has to get number 2 and must not replace it.
  for (const std::string garbage : {"first garbage", "second garbage"}) {
    WriteBytes(file, std::string(garbage) + std::string(1000, '!'));
    // The store is a temporary that closes at the end of this statement, so the next round can
    // overwrite the file.
    ASSERT_TRUE(OpenStore(file));
  }
  EXPECT_EQ(ReadBytes(Aside(file, 1)).substr(0, 13), "first garbage");
  EXPECT_EQ(ReadBytes(Aside(file, 2)).substr(0, 14), "second garbage");
}

TEST(PrefsDamage, EmptyFileIsANewStore) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  // SQLite takes a zero-length file as a database without tables, so this must not count as
  // damage.
  WriteBytes(file, "");
  LogCapture log;
  auto store = OpenStore(file);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->DamagedCopy().empty());
  EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
}

TEST(PrefsDamage, NewerLayoutIsRefusedAndLeftUntouched) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  RawExec(file, std::string(kForeignTable) + "PRAGMA user_version = 2;");
  const std::string bytes = ReadBytes(file);

  PrefsStore::OpenFailure failure{};
  auto opened = PrefsStore::Open(file, &failure);
  ASSERT_FALSE(opened);
  EXPECT_EQ(failure, PrefsStore::OpenFailure::Newer);
  EXPECT_NE(opened.error().find("newer version"), std::string::npos) << opened.error();
  // A file from a newer layout is sound data, so it is neither changed nor moved aside as a
  // damaged one would be.
  EXPECT_EQ(ReadBytes(file), bytes);
  EXPECT_FALSE(fs::exists(Aside(file, 1)));
}

/// Opening the store (through the path openAs) is refused with a message naming the file.
void ExpectInUse(const fs::path& file, const fs::path& openAs) {
  PrefsStore::OpenFailure failure{};
  auto second = PrefsStore::Open(openAs, &failure);
  ASSERT_FALSE(second);
  EXPECT_EQ(failure, PrefsStore::OpenFailure::InUse);
  EXPECT_NE(second.error().find("in use by another running game"), std::string::npos)
      << second.error();
  // The message must show the plain path even when openAs spells it differently: the text
  // dir/./prefs.sqlite does not contain dir/prefs.sqlite.
  EXPECT_NE(second.error().find(file.string()), std::string::npos) << second.error();
}

TEST(PrefsLock, SecondOpenInThisProcessIsRefused) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  {
    auto first = OpenStore(file);
    ASSERT_TRUE(first);
    first->SetInt("MoneyAmount", 3);
    ASSERT_TRUE(first->Flush());
    ExpectInUse(file, file);
    // Another path to the same file meets the same lock.
    ExpectInUse(file, dir.path() / "." / "prefs.sqlite");
    // The refused opens must leave the holder working: it can still change the value, and 4
    // reaches the file when the scope closes the store.
    first->SetInt("MoneyAmount", 4);
  }
  auto later = OpenStore(file);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->GetInt("MoneyAmount"), 4);
}

TEST(PrefsLock, StoreHeldByAnotherProcessIsRefused) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  // Two pipes, one for each direction: ready tells the parent how the open went, release tells the
  // holder to quit.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);

  // The holder plays the running game: it opens the store, signals, and quits on our go.
  const pid_t holder = fork();
  if (holder == 0) {
    auto opened = PrefsStore::Open(file);
    // A failed open is reported too, so the parent does not wait for a signal that never comes.
    const char state = opened ? 'r' : 'f';
    if (opened) opened.value()->SetInt("MoneyAmount", 77);
    (void)!write(ready[1], &state, 1);
    char go;
    (void)!read(release[0], &go, 1);
    // _exit runs no destructors, so the store has to be closed by hand; otherwise the 77 would
    // never be written.
    if (opened) opened.value().reset();
    _exit(opened ? 0 : 1);
  }
  char state = 0;
  // Blocks until the holder has the store open, so the attempts below are sure to meet its lock.
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'r');

  ExpectInUse(file, file);
  // A plain SQLite writer is kept out as well, so the held file cannot be changed under it.
  sqlite3* db = nullptr;
  // Opening succeeds because SQLite does not read the file yet; the lock only shows when a
  // statement runs.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "DELETE FROM prefs", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  // After this the holder has written its value and its lock is gone, so the reopen below cannot
  // race with it.
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  auto later = OpenStore(file);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->GetInt("MoneyAmount"), 77);
}

// A disk that refuses to grow (here a file size limit, in a child so the limit stays there):
// the failure is logged once, nothing is lost, and the next write-back after recovery stores it.
TEST(PrefsWriteBack, FailureLogsOnceAndKeepsTheChanges) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  const std::string big(256 * 1024, 'x');
  // Each check returns its own number, so the exit code alone tells the parent which step failed.
  const int code = RunInChild([&] {
    // Going past the file size limit raises this signal, which ends the process by default.
    // Ignored, it leaves the write to fail with an ordinary error that the store can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    LogCapture log;
    auto opened = PrefsStore::Open(file);
    if (!opened) return 1;
    auto store = std::move(opened.value());
    store->SetInt("MoneyAmount", 1);
    if (!store->Flush()) return 2;

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Just the soft limit is lowered below; the hard one stays, so the child may raise the limit
    // again without special rights.
    const rlimit unlimited = limit;
    std::error_code ec;
    // The larger of the database and its write-ahead log becomes the limit. Bytes already there
    // can be rewritten, but neither file can grow past that size, so the 256 KiB value does not
    // fit.
    limit.rlim_cur = std::max<uintmax_t>(
        {fs::file_size(file, ec), fs::file_size(fs::path(file.string() + "-wal"), ec), 1});
    setrlimit(RLIMIT_FSIZE, &limit);

    store->SetString("PersistentGeospatialAnchors", big);
    if (store->Flush()) return 3;
    store->MaybeWriteBack(10.0);
    // The two times lie ten seconds apart, far more than the one-second interval, so this call is
    // not skipped for coming too early.
    store->MaybeWriteBack(20.0);
    if (!store->HasPendingChanges()) return 4;
    // Counts messages over the failed Flush and both later calls: the error must not be repeated
    // for each attempt.
    if (log.Count(LogLevel::Error, "could not write the store") != 1) return 5;

    setrlimit(RLIMIT_FSIZE, &unlimited);
    store->MaybeWriteBack(30.0);
    if (store->HasPendingChanges()) return 6;
    if (!log.Contains(LogLevel::Info, "no change was lost")) return 7;
    // Closes the store first, since the open below would otherwise meet its own process's lock.
    store.reset();
    auto again = PrefsStore::Open(file);
    if (!again) return 10;
    auto& reopened = again.value();
    if (reopened->GetString("PersistentGeospatialAnchors") != big) return 8;
    return reopened->GetInt("MoneyAmount") == 1 ? 0 : 9;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace morvelle
