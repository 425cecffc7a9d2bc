// `morvelle prefs`: verbs, exit codes and output, and its refusals.
#include "app/prefs_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/prefs/prefs_store.h"
#include "tests/platform/prefs/prefs_test_support.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

namespace fs = std::filesystem;
using testing::OpenStore;
using testing::TempDir;
using testing::WriteBytes;

// Runs the prefs command inside the test process and checks its exit code, its two output streams
// and what it leaves in the store file. RunPrefs turns one invocation into an Outcome, and Seed
// fills a store with the three entries that kSeedDump spells out. A typical test seeds a temporary
// directory, runs the command on it and then looks at the store again, through another dump or by
// opening it. A store that a test opens itself has to be closed before the command runs, because
// the command refuses a store that is held open.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunPrefs(const fs::path& dataDir, const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunPrefsCommand(dataDir, args, out, err);
  return {code, out.str(), err.str()};
}

// Has to match what Seed writes. The lines come in key order, not in the order of the Set calls,
// and the float appears in its short form 12.9, not as the longer digits that widening 12.9f to
// double would give.
constexpr const char* kSeedDump =
    "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
    "{\"key\":\"MoneyAmount\",\"type\":\"int\",\"value\":25}\n"
    "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n";

// There is no Flush here: the local store closes on return, which writes the entries back and
// releases the lock, so the command can open the file next. The ASSERT leaves only this helper,
// not the calling test.
void Seed(const fs::path& dataDir) {
  auto store = OpenStore(PrefsFileIn(dataDir));
  ASSERT_TRUE(store);
  store->SetInt("MoneyAmount", 25);
  store->SetFloat("Highscore", 12.9f);
  store->SetString("Username", "mia");
}

TEST(PrefsCommand, VerbsGiveTheirExitCodeOutputAndEffect) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string errHas;                                   // empty: err must be empty
    std::optional<std::string> dumpAfter = std::nullopt;  // default: unchanged
  };
  // Exit code 1 stands for a well-formed request for a key that is not there, 2 for a usage error.
  // dumpAfter is filled in just for the cases that change entries, so the refused ones are
  // compared with the seed.
  const Case cases[] = {
      {{"dump"}, 0, kSeedDump, ""},
      {{"get", "MoneyAmount"}, 0, "25\n", ""},
      {{"get", "Highscore"}, 0, "12.9\n", ""},
      {{"get", "Username"}, 0, "mia\n", ""},
      {{"get", "Ticket"}, 1, "", "no key \"Ticket\""},
      {{"set", "Ticket", "int", "1"},
       0,
       "",
       "",
       "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
       "{\"key\":\"MoneyAmount\",\"type\":\"int\",\"value\":25}\n"
       "{\"key\":\"Ticket\",\"type\":\"int\",\"value\":1}\n"
       "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n"},
      {{"set", "MoneyAmount", "int", "-2147483648"},
       0,
       "",
       "",
       "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
       "{\"key\":\"MoneyAmount\",\"type\":\"int\",\"value\":-2147483648}\n"
       "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n"},
      {{"set", "Note", "string", ""},
       0,
       "",
       "",
       "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
       "{\"key\":\"MoneyAmount\",\"type\":\"int\",\"value\":25}\n"
       "{\"key\":\"Note\",\"type\":\"string\",\"value\":\"\"}\n"
       "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n"},
      {{"set", "Lastscore", "float", "-1.5e-3"},
       0,
       "",
       "",
       "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
       "{\"key\":\"Lastscore\",\"type\":\"float\",\"value\":-0.0015}\n"
       "{\"key\":\"MoneyAmount\",\"type\":\"int\",\"value\":25}\n"
       "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n"},
      {{"delete", "MoneyAmount"},
       0,
       "",
       "",
       "{\"key\":\"Highscore\",\"type\":\"float\",\"value\":12.9}\n"
       "{\"key\":\"Username\",\"type\":\"string\",\"value\":\"mia\"}\n"},
      {{"delete", "Ticket"}, 1, "", "no key \"Ticket\""},
      {{"delete-all"}, 0, "", "", ""},
      // Usage errors change nothing.
      {{}, 2, "", "no verb given"},
      {{"frob"}, 2, "", "unknown verb \"frob\""},
      {{"dump", "extra"}, 2, "", "\"dump\" takes no operands (1 operand given)"},
      {{"get"}, 2, "", "\"get\" takes KEY (0 operands given)"},
      {{"delete-all", "now"}, 2, "", "\"delete-all\" takes no operands"},
      {{"set", "Ticket", "int"}, 2, "", "\"set\" takes KEY int|float|string VALUE"},
      {{"set", "Ticket", "bool", "1"}, 2, "", "unknown type \"bool\""},
      {{"set", "", "int", "1"}, 2, "", "the key must not be empty"},
      {{"get", ""}, 2, "", "the key must not be empty"},
      {{"set", "MoneyAmount", "float", "1.5"}, 2, "", "\"MoneyAmount\" is read by the game as int"},
      {{"set", "Highscore", "string", ""}, 2, "", "\"Highscore\" is read by the game as float"},
      {{"set", "Ticket", "int", "2147483648"}, 2, "", "outside the 32-bit range"},
      {{"set", "Ticket", "int", "-2147483649"}, 2, "", "outside the 32-bit range"},
      {{"set", "Ticket", "int", "12abc"}, 2, "", "\"12abc\" is not a whole number"},
      {{"set", "Ticket", "int", "1.0"}, 2, "", "not a whole number"},
      {{"set", "Ticket", "int", ""}, 2, "", "not a whole number"},
      {{"set", "Ticket", "int", " 1"}, 2, "", "not a whole number"},
      {{"set", "Highscore", "float", "1e39"}, 2, "", "outside the float range"},
      {{"set", "Highscore", "float", "inf"}, 2, "", "not a finite number"},
      {{"set", "Highscore", "float", "nan"}, 2, "", "not a finite number"},
      {{"set", "Highscore", "float", "0.5x"}, 2, "", "\"0.5x\" is not a number"},
      {{"set", "Highscore", "float", ""}, 2, "", "not a number"},
  };
  for (const Case& c : cases) {
    std::string label;
    // Brackets keep empty arguments visible in a failure message: set with an empty key shows as
    // [set][][int][1].
    for (const auto& arg : c.args) label += "[" + arg + "]";
    SCOPED_TRACE(label);
    // A new directory and seed for each case, so that what one set or delete changes cannot reach
    // the next case.
    TempDir dir;
    Seed(dir.path());

    const Outcome outcome = RunPrefs(dir.path(), c.args);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.out, c.out);
    // Needs its own branch, because searching for an empty text succeeds in any output and would
    // let unexpected errors pass.
    if (c.errHas.empty()) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << outcome.err;
    }
    // In this table a code of 2 must bring the usage text along with the specific message.
    if (c.code == 2) {
      EXPECT_NE(outcome.err.find("usage: morvelle prefs"), std::string::npos);
    }
    // The store is read again after every case, refused ones included. A dumpAfter that was given
    // is used even if it is empty text, as for delete-all; value_or falls back to the seed only
    // where it was left out.
    EXPECT_EQ(RunPrefs(dir.path(), {"dump"}).out, c.dumpAfter.value_or(kSeedDump));
  }
}

TEST(PrefsCommand, OnlySetCreatesAMissingStore) {
  // delete-all succeeds without a store, since there is nothing left to remove, while delete of a
  // single key fails. Neither may create a file as a side effect.
  const struct {
    std::vector<std::string> args;
    int code;
    bool created;
  } cases[] = {
      {{"dump"}, 1, false},
      {{"get", "MoneyAmount"}, 1, false},
      {{"delete", "MoneyAmount"}, 1, false},
      {{"delete-all"}, 0, false},
      {{"set", "MoneyAmount", "int", "3"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    // The folder itself is missing as well, so set has to create it along with the file.
    const fs::path dataDir = dir / "not-yet";
    const Outcome outcome = RunPrefs(dataDir, c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(fs::exists(PrefsFileIn(dataDir)), c.created);
    if (c.code == 1) {
      EXPECT_NE(outcome.err.find("there is no store in " + dataDir.string()), std::string::npos)
          << outcome.err;
    }
  }
}

TEST(PrefsCommand, AStoreTheUserMayOnlyReadIsStillDumpedAndRead) {
  TempDir dir;
  Seed(dir.path());
  // The reading path itself, which writes and locks nothing.
  Result<std::vector<PrefEntry>> entries = PrefsStore::ReadOnly(PrefsFileIn(dir.path()));
  ASSERT_TRUE(entries) << entries.error();
  const std::string seed = kSeedDump;
  // A dump has one line for each entry, so the three newlines in the seed text call for three
  // entries.
  EXPECT_EQ(entries.value().size(),
            static_cast<size_t>(std::count(seed.begin(), seed.end(), '\n')));
  for (const PrefEntry& e : entries.value()) {
    // The closing quote is part of the search text, so a key that is merely the beginning of a
    // seeded one would not match.
    EXPECT_NE(seed.find("\"key\":\"" + e.key + "\""), std::string::npos) << e.key;
  }
  // Placed after the ReadOnly checks, so those still run for the superuser, whom permission bits
  // do not hold back.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write anything: no read-only folder";
  fs::permissions(PrefsFileIn(dir.path()), fs::perms::owner_read);
  // The exec bit stays so that the file can still be reached by its path. Without the write bit no
  // lock, journal or other side file can be created in the folder, so a reading verb that tried to
  // would fail here.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome dump = RunPrefs(dir.path(), {"dump"});
  const Outcome get = RunPrefs(dir.path(), {"get", "MoneyAmount"});
  // Deleting files needs write permission on their folder, so it is given back before the
  // temporary directory goes out of scope.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(dump.out, kSeedDump);
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_FALSE(get.out.empty());
}

TEST(PrefsCommand, RefusesWhileAGameHoldsTheStoreOpen) {
  TempDir dir;
  Seed(dir.path());
  // This open store plays the running game. It lives in the same process as the command, so the
  // lock has to work within one process too.
  auto game = OpenStore(PrefsFileIn(dir.path()));
  ASSERT_TRUE(game);
  // The verbs that only read are refused as well, not just those that write.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"dump"},
                                             {"get", "MoneyAmount"},
                                             {"set", "MoneyAmount", "int", "0"},
                                             {"delete", "MoneyAmount"},
                                             {"delete-all"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome outcome = RunPrefs(dir.path(), args);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("refuses while a game holds the store open"), std::string::npos)
        << outcome.err;
  }
  // Closing the store releases the lock. The dump that follows then shows both that the command
  // works again and that none of the refused verbs changed an entry.
  game.reset();
  EXPECT_EQ(RunPrefs(dir.path(), {"dump"}).out, kSeedDump);
}

TEST(PrefsCommand, DamagedStoreIsReportedAndSetAside) {
  testing::ExpectErrorLog("is damaged");
  TempDir dir;
  WriteBytes(PrefsFileIn(dir.path()), std::string(4096, '#'));
  // The set does not carry on in a fresh store after finding the damage: it fails, and its message
  // names the copy that was put aside.
  const Outcome outcome = RunPrefs(dir.path(), {"set", "MoneyAmount", "int", "1"});
  EXPECT_EQ(outcome.code, 2) << "a damaged store is bad input";
  EXPECT_NE(outcome.err.find("is damaged"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("prefs.sqlite.damaged-1"), std::string::npos) << outcome.err;

  const Outcome after = RunPrefs(dir.path(), {"dump"});
  // A dump gives 1 when there is no store, so the 0 here shows that a usable store now stands in
  // the damaged one's place.
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.out, "");
}

// Each value goes from the store to the text of get, from there through set into a second key, and
// is then compared by its bits, both in the dump and in the store.
TEST(PrefsCommand, FloatsPrintedReadBackExactly) {
  using Limits = std::numeric_limits<float>;
  // The hard cases for printing: fractions with no exact binary form, negative zero, the largest
  // float, the smallest normal one, the smallest and the largest subnormal, and 2 to the power of
  // 24, where floats stop holding every whole number.
  const float values[] = {
      0.1f,          1.0f / 3.0f,          12.9f,       -0.0f,          Limits::max(),
      Limits::min(), Limits::denorm_min(), 16777216.0f, 1.17549421e-38f};
  TempDir dir;
  for (const float value : values) {
    SCOPED_TRACE(value);
    {
      auto store = OpenStore(PrefsFileIn(dir.path()));
      ASSERT_TRUE(store);
      // Removes the Copy entry of the round before, so a set that failed to store anything could
      // not pass on an old value. The enclosing block closes the store before the command runs.
      store->DeleteAll();
      store->SetFloat("Highscore", value);
    }
    const std::string printed = RunPrefs(dir.path(), {"get", "Highscore"}).out;
    ASSERT_FALSE(printed.empty());
    // get ends its output with a newline, and set rejects text after a number, so the last
    // character is cut off: "12.9\n" is passed on as "12.9".
    ASSERT_EQ(
        RunPrefs(dir.path(), {"set", "Copy", "float", printed.substr(0, printed.size() - 1)}).code,
        0);

    const std::string dump = RunPrefs(dir.path(), {"dump"}).out;
    std::istringstream lines(dump);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));  // Copy
    // Read the number's own text, as a float, with no detour through double.
    const size_t start = line.find("\"value\":") + 8;
    // The 8 is the length of the quoted name and its colon, and the last character of the line is
    // the closing brace. For 12.9 the line has 42 characters and start is 37, so 42 - 1 - 37 = 4
    // characters are read.
    const float fromDump =
        std::strtof(line.substr(start, line.size() - 1 - start).c_str(), nullptr);
    // Compared as bits because == takes 0 and -0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(fromDump), std::bit_cast<uint32_t>(value)) << line;

    // Lives until the end of this round, so it is closed before the next round opens the file
    // again.
    auto store = OpenStore(PrefsFileIn(dir.path()));
    ASSERT_TRUE(store);
    EXPECT_EQ(std::bit_cast<uint32_t>(store->GetFloat("Copy")), std::bit_cast<uint32_t>(value));
  }
}

TEST(PrefsCommand, DumpLinesAreValidJsonWhateverTheText) {
  TempDir dir;
  {
    auto store = OpenStore(PrefsFileIn(dir.path()));
    ASSERT_TRUE(store);
    // The raw newline in this key would split the entry over two lines if the dump did not escape
    // it.
    store->SetString("quote\"and\nnewline", "tab\there \u00e9");
    // Neither byte can occur in UTF-8, so the text cannot go into JSON as it stands.
    store->SetString("raw bytes", "\xff\xfe");
  }
  const Outcome outcome = RunPrefs(dir.path(), {"dump"});
  ASSERT_EQ(outcome.code, 0);
  std::istringstream lines(outcome.out);
  std::string line;
  std::vector<nlohmann::json> parsed;
  while (std::getline(lines, line)) parsed.push_back(nlohmann::json::parse(line));
  // One parsed line for each entry. This is an ASSERT because the lines below index into the
  // vector.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["key"], "quote\"and\nnewline");
  EXPECT_EQ(parsed[0]["value"], "tab\there \u00e9");
  // Each invalid byte turns into one replacement character, so two bytes give two. The entry comes
  // second because its key sorts after the one that starts with q.
  EXPECT_EQ(parsed[1]["value"], "\ufffd\ufffd");
}

}  // namespace
}  // namespace morvelle
