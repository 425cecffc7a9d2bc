// Values, defaults, persistence across reopening, write-back batching and the Prefs facade.
#include "platform/prefs/prefs_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "platform/prefs/prefs.h"
#include "tests/platform/prefs/prefs_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using testing::OpenStore;
using testing::TempDir;

/// Values compared as stored: floats by their bits, so NaN and -0 count.
bool SameStored(const std::optional<PrefValue>& a, const PrefValue& b) {
  // A missing value or another type is a mismatch. The index check has to come first, because
  // std::get throws when the variant holds a different alternative.
  if (!a || a->index() != b.index()) return false;
  if (const float* f = std::get_if<float>(&b)) {
    return std::bit_cast<uint32_t>(std::get<float>(*a)) == std::bit_cast<uint32_t>(*f);
  }
  return *a == b;
}

// Reading with the wrong getter gives that getter's default and converts nothing: Coins holds the
// int 7, yet reads as 0 through GetFloat and as empty through GetString.
TEST(PrefsValues, MissingKeysAndOtherTypesReadAsDefaults) {
  auto store = PrefsStore::InMemory();
  store->SetInt("Coins", 7);
  store->SetFloat("Score", 2.5f);
  store->SetString("Digits", "5");

  struct Case {
    const char* key;
    int32_t asInt;
    float asFloat;
    const char* asString;
    bool present;
  };
  const Case cases[] = {
      {"Missing", 0, 0.0f, "", false},
      {"Coins", 7, 0.0f, "", true},
      {"Score", 0, 2.5f, "", true},
      {"Digits", 0, 0.0f, "5", true},  // a string is never parsed as a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store->GetInt(c.key), c.asInt);
    EXPECT_EQ(store->GetFloat(c.key), c.asFloat);
    EXPECT_EQ(store->GetString(c.key), c.asString);
    // HasKey goes by the key alone, whatever the type. It is what tells a missing key from one
    // whose value has another type, since both read as the default.
    EXPECT_EQ(store->HasKey(c.key), c.present);
  }
}

TEST(PrefsValues, SettingAnotherTypeReplacesTheType) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  {
    auto store = OpenStore(file);
    ASSERT_TRUE(store);
    store->SetInt("Key", 3);
    store->SetString("Key", "three");
    EXPECT_EQ(store->GetInt("Key"), 0);
    EXPECT_EQ(store->GetString("Key"), "three");
  }
  // Checked again from the file, so a leftover int row beside the new string would not go
  // unnoticed.
  auto reopened = OpenStore(file);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->GetString("Key"), "three");
  EXPECT_EQ(reopened->GetInt("Key"), 0);
}

TEST(PrefsValues, EveryValueSurvivesReopeningExactly) {
  using Limits = std::numeric_limits<float>;
  // Pairs that are easily lost on the way to SQL and back: the ends of the int range, special
  // floats, and text with quotes or embedded nul characters. The strings with a nul are built with
  // an explicit length, since a plain C string would end at it.
  const std::pair<std::string, PrefValue> values[] = {
      {"int zero", 0},
      {"int min", std::numeric_limits<int32_t>::min()},
      {"int max", std::numeric_limits<int32_t>::max()},
      {"float tenth", 0.1f},
      {"float negative zero", -0.0f},
      {"float max", Limits::max()},
      {"float lowest", Limits::lowest()},
      {"float smallest normal", Limits::min()},
      {"float smallest subnormal", Limits::denorm_min()},
      {"float infinity", Limits::infinity()},
      {"float nan", Limits::quiet_NaN()},
      {"string empty", std::string()},
      {"string unicode", std::string("M\u00f6rvelle \u2713 \U0001F3C6")},
      {"string embedded nul", std::string("a\0b", 3)},
      {"string not utf-8", std::string("\xff\xfe")},
      {"string long", std::string(200000, 'x')},
      {"string sql", std::string("'); DROP TABLE prefs; --")},
      {"", std::string("empty key")},
      {std::string("key\0nul", 7), 1},
      {"'); DELETE FROM prefs; --", 2},
  };
  TempDir dir;
  const auto file = dir / "prefs.sqlite";
  {
    auto store = OpenStore(file);
    ASSERT_TRUE(store);
    // Written as one batch when the block closes the store.
    for (const auto& [key, value] : values) store->Set(key, value);
  }
  auto reopened = OpenStore(file);
  ASSERT_TRUE(reopened);
  // The count catches an extra or missing row that lookups by key might not show, and it would not
  // hold if the SQL inside the strings were ever run as a statement.
  EXPECT_EQ(reopened->Entries().size(), std::size(values));
  for (const auto& [key, value] : values) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(SameStored(reopened->Find(key), value));
  }
}

TEST(PrefsValues, EntriesAreSortedByKeyWithTheirTypes) {
  // Set in the order b, c, a, so neither insertion order nor its reverse would pass.
  auto store = PrefsStore::InMemory();
  store->SetString("b", "x");
  store->SetInt("c", 1);
  store->SetFloat("a", 1.5f);
  const auto entries = store->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "a");
  EXPECT_EQ(TypeOf(entries[0].value), PrefType::Float);
  EXPECT_EQ(entries[1].key, "b");
  EXPECT_EQ(TypeOf(entries[1].value), PrefType::String);
  EXPECT_EQ(entries[2].key, "c");
  EXPECT_EQ(TypeOf(entries[2].value), PrefType::Int);
}

TEST(PrefsPersistence, DeletionsReachTheFile) {
  struct Case {
    const char* name;
    std::function<void(PrefsStore&)> change;
    std::map<std::string, int32_t> after;
  };
  // The cases with two steps are about pending changes overtaking each other: a set after a delete
  // has to win, a delete after a set has to leave nothing, and DeleteAll must not take along a key
  // that is set after it.
  const Case cases[] = {
      {"delete one", [](PrefsStore& s) { s.DeleteKey("a"); }, {{"b", 2}}},
      {"delete a missing key", [](PrefsStore& s) { s.DeleteKey("zzz"); }, {{"a", 1}, {"b", 2}}},
      {"delete then set again",
       [](PrefsStore& s) {
         s.DeleteKey("a");
         s.SetInt("a", 9);
       },
       {{"a", 9}, {"b", 2}}},
      {"set then delete before writing",
       [](PrefsStore& s) {
         s.SetInt("c", 1);
         s.DeleteKey("c");
       },
       {{"a", 1}, {"b", 2}}},
      {"delete all", [](PrefsStore& s) { s.DeleteAll(); }, {}},
      {"delete all then set",
       [](PrefsStore& s) {
         s.DeleteAll();
         s.SetInt("d", 4);
       },
       {{"d", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "prefs.sqlite";
    const auto contents = [](const PrefsStore& store) {
      std::map<std::string, int32_t> values;
      // std::get throws for any other type, so this works only because every case here stores
      // ints.
      for (const auto& entry : store.Entries()) values[entry.key] = std::get<int32_t>(entry.value);
      return values;
    };
    {
      auto store = OpenStore(file);
      ASSERT_TRUE(store);
      store->SetInt("a", 1);
      store->SetInt("b", 2);
      // Puts a and b into the file first, so the change under test has to remove or replace stored
      // rows and not just drop unwritten ones.
      ASSERT_TRUE(store->Flush());
      c.change(*store);
      // The change must show in memory at once, before anything is written; the check after the
      // reopen then compares the file with the same map.
      EXPECT_EQ(contents(*store), c.after);
    }
    auto reopened = OpenStore(file);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(contents(*reopened), c.after);
  }
}

// The game writes the coin balance every frame; the file must see at most one write a second.
TEST(PrefsWriteBack, FrameWritesAreBatchedOncePerSecond) {
  struct Case {
    const char* name;
    std::optional<int32_t> stored;  // value in the file before the frames run
    std::function<int32_t(int)> valueAtFrame;
    int64_t minWrites;
    int64_t maxWrites;
  };
  // A changing value is written at most once for each second that begins, at 0, 1 and so on up to
  // 9. A constant is written once and then leaves nothing pending, and setting the value the file
  // already holds does not count as a change at all.
  const Case cases[] = {
      {"changing every frame", std::nullopt, [](int frame) { return frame; }, 9, 10},
      {"constant", std::nullopt, [](int) { return 42; }, 1, 1},
      {"constant and already stored", 42, [](int) { return 42; }, 0, 0},
  };
  // At 60 frames a second the times run from 0 to 599 / 60, a little under 10 seconds.
  constexpr int kFrames = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "prefs.sqlite";
    if (c.stored) {
      auto store = OpenStore(file);
      ASSERT_TRUE(store);
      // Stored through a separate store object that closes right after, so this write is not in
      // the count checked below.
      store->SetInt("MoneyAmount", *c.stored);
    }
    {
      auto store = OpenStore(file);
      ASSERT_TRUE(store);
      for (int frame = 0; frame < kFrames; ++frame) {
        store->SetInt("MoneyAmount", c.valueAtFrame(frame));
        store->MaybeWriteBack(frame / 60.0);
      }
      // Read while the store is still open, because closing it may write once more.
      EXPECT_GE(store->WriteBackCount(), c.minWrites);
      EXPECT_LE(store->WriteBackCount(), c.maxWrites);
    }
    auto reopened = OpenStore(file);
    ASSERT_TRUE(reopened);
    // The last value, 599 in the changing case, is set after the last timed write and reaches the
    // file only because closing writes what is pending.
    EXPECT_EQ(reopened->GetInt("MoneyAmount"), c.valueAtFrame(kFrames - 1));
  }
}

TEST(PrefsWriteBack, WaitsTheIntervalSinceTheLastWrite) {
  TempDir dir;
  auto store = OpenStore(dir / "prefs.sqlite");
  ASSERT_TRUE(store);
  // Times and the running number of writes. With the last write at 10.0, 10.99 is too early and
  // 11.0 is due; 12.5 comes 1.5 seconds after that and writes again. After the clock jumps back to
  // 0.2, the next write is due at 1.2.
  const struct {
    double now;
    int64_t writesAfter;
  } steps[] = {{10.0, 1},
               {10.5, 1},
               {10.99, 1},
               {11.0, 2},
               {11.2, 2},
               {12.5, 3},
               {12.9, 3},
               // A clock that starts again (a new session clock) counts as time passed, and
               // the interval runs from there.
               {0.2, 4},
               {0.7, 4},
               {1.2, 5},
               {1.5, 5}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.now);
    // A different value at each step, so there is always something pending and only the time
    // decides whether a write happens.
    store->SetFloat("Lastscore", static_cast<float>(step.now));
    store->MaybeWriteBack(step.now);
    EXPECT_EQ(store->WriteBackCount(), step.writesAfter);
  }
  // The value set at 1.5 came 0.3 seconds after the write at 1.2 and is still waiting. Flush
  // writes it without regard to the interval.
  EXPECT_TRUE(store->HasPendingChanges());
  ASSERT_TRUE(store->Flush());
  EXPECT_FALSE(store->HasPendingChanges());
}

TEST(PrefsFacade, UsesMemoryUntilAStoreIsInstalledAndAfterItIsGone) {
  // Null selects the in-memory store, so the test does not depend on what was installed before it.
  Prefs::Install(nullptr);
  Prefs::SetInt("FacadeKey", 1);
  EXPECT_EQ(Prefs::GetInt("FacadeKey"), 1);
  EXPECT_TRUE(Prefs::Current().File().empty());
  // Without a file there is nothing to write, and Save still reports success.
  EXPECT_TRUE(Prefs::Save());

  TempDir dir;
  {
    auto store = OpenStore(dir / "prefs.sqlite");
    ASSERT_TRUE(store);
    Prefs::Install(store.get());
    // Installing a store copies nothing into it: the key set before stays behind in the in-memory
    // store.
    EXPECT_FALSE(Prefs::HasKey("FacadeKey"));
    Prefs::SetString("Username", "mia");
    EXPECT_EQ(store->GetString("Username"), "mia");
    EXPECT_TRUE(Prefs::Save());
    // Save goes through to the installed store and writes the pending change as a single batch.
    EXPECT_EQ(store->WriteBackCount(), 1);
  }
  // The destroyed store uninstalled itself: back to the in-memory store, not a dangling one.
  EXPECT_EQ(Prefs::GetInt("FacadeKey"), 1);
  // Values set while the file store was installed do not come back to the in-memory one either.
  EXPECT_EQ(Prefs::GetString("Username"), "");
  // The in-memory store outlives this test, as the surviving FacadeKey shows, so it is emptied for
  // tests that run later in the same process.
  Prefs::DeleteAll();
}

}  // namespace
}  // namespace morvelle
