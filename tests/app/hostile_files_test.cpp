// Hostile files, one table per kind of file the game reads: each one ends the start with exit 2
// and a message naming the file and the place, never an abort, a hang or memory without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

// Nested(3) is `[[[]]]`. The brackets balance, so depth is the only thing a reader can object to.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level wraps the next in an object and its children list, so the JSON nests about twice as
// deep as the scene. DeepScene(1) holds one "n" with the "leaf" inside.
std::string DeepScene(int depth) {
  std::string objects;
  for (int i = 0; i < depth; ++i) objects += "{\"name\":\"n\",\"children\":[";
  objects += "{\"name\":\"leaf\"}";
  for (int i = 0; i < depth; ++i) objects += "]}";
  return "{\"scene\":\"Deep\",\"objects\":[" + objects + "]}";
}

// A template whose spawner lays the template again: on its own, or through another one.
std::string LoopScene(const std::string& name, bool throughAnother) {
  // `%` stands for the template's name and is replaced by `with`.
  const std::string spawner = R"({"type":"TileManager","tilePrefabs":[{"template":"%"}]})";
  const auto with = [&](const std::string& t) {
    std::string s = spawner;
    s.replace(s.find('%'), 1, t);
    return s;
  };
  // With `throughAnother` false, A lays A. With it true, A lays B and B lays A, a circle that a
  // check of each template against itself alone would miss.
  std::string templates =
      "\"A\":{\"name\":\"A\",\"components\":[" + with(throughAnother ? "B" : "A") + "]}";
  if (throughAnother) templates += ",\"B\":{\"name\":\"B\",\"components\":[" + with("A") + "]}";
  // The Track object lays A, so the circle is reached from the scene's own objects and not just
  // present among its templates.
  return "{\"scene\":\"" + name + "\",\"objects\":[{\"name\":\"Track\",\"components\":[" +
         with("A") + "]}],\"templates\":{" + templates + "}}";
}

// Gives each test a temporary folder, helpers that make unusual files in it, and Expect, which
// starts the game once for each row of a table.
class HostileFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // A FIFO nobody writes to: a reader that opens it to read waits for ever.
  std::string Fifo(const std::string& name) const {
    // mkfifo does not create missing parent folders.
    std::filesystem::create_directories((dir / name).parent_path());
    EXPECT_EQ(mkfifo(Path(name).c_str(), 0600), 0) << name;
    return Path(name);
  }

  // A regular file of `bytes` zero bytes, made without writing them.
  std::string Sized(const std::string& name, std::uintmax_t bytes) const {
    // resize_file works only on a file that exists, so an empty one is made first.
    std::ofstream(Path(name)).close();
    std::filesystem::resize_file(Path(name), bytes);
    return Path(name);
  }

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;  ///< expected on standard error
  };

  // Requires exit 2 as well as the message, so a game that prints the right words and then crashes
  // still fails the row.
  void Expect(const std::vector<Case>& cases, const std::vector<std::string>& env = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The small frame count matters when a file is wrongly accepted: the game then ends by
      // itself after 2 frames and the row fails on its exit code.
      std::vector<std::string> args = {"--headless", "--frames", "2"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<std::string> environment = env;
      // Keeps a row without --data-dir away from the user's own data folder. It goes into a copy,
      // as `env` is shared by all rows.
      environment.push_back("XDG_DATA_HOME=" + Path("xdg"));
      const testing::Outcome r = testing::RunProgram(MORVELLE_EXE, dir, args, environment);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }

  testing::TempDir dir;
};

TEST_F(HostileFiles, InputScriptsSettingsAndDeviceProfiles) {
  // 1e400 is valid JSON but beyond the largest double, about 1.8e308. The good first line makes
  // the expected line number 2.
  testing::WriteFile(dir / "overflow.jsonl",
                     "{\"frame\":1,\"snapshot\":true}\n{\"frame\":2,\"axis\":\"Horizontal\","
                     "\"value\":1e400}\n");
  // 10,000 levels, where a parser that recurses once a level could run out of stack.
  testing::WriteFile(dir / "deep.jsonl", "{\"frame\":1,\"snapshot\":" + Nested(10000) + "}\n");
  testing::WriteFile(dir / "overflow.json", "{\n\"cloud\": {\"requestTimeoutMs\": -1.8e309}}");
  testing::WriteFile(dir / "typed.json", "{\"cloud\": {\"url\": 5}}");
  testing::WriteFile(dir / "profile.json", "{\"location\": {\"latitude\": 1e400}}");
  testing::WriteFile(dir / "key.jsonl", "{\"frame\":1,\"key\":\"zzz\",\"down\":true}\n");
  testing::WriteFile(dir / "clould.json", "{\"clould\": {\"backend\": \"embedded\"}}");
  const std::string data = Path("data");
  // The calls to Sized and Fifo run while this table is built, so their files exist before the
  // first start. The sizes are one byte past a round limit: the profile has 16,777,217 bytes
  // against the 16,777,216 in its message.
  Expect({
      {"a number that overflows in an input script",
       {"--data-dir", data, "--input", Path("overflow.jsonl")},
       Path("overflow.jsonl") + ":2: number out of range (1e400)"},
      {"nesting without end in an input script",
       {"--data-dir", data, "--input", Path("deep.jsonl")},
       Path("deep.jsonl") + ":1: nested deeper than"},
      {"an endless input script",
       {"--data-dir", data, "--input", "/dev/zero"},
       "/dev/zero: not a regular file"},
      {"an input script past the limit",
       {"--data-dir", data, "--input", Sized("big.jsonl", (32u << 20) + 1)},
       Path("big.jsonl") + ": larger than"},
      {"an input script that is a FIFO",
       {"--data-dir", data, "--input", Fifo("in.jsonl")},
       Path("in.jsonl") + ": not a regular file"},
      {"an unknown key name in an input script",
       {"--data-dir", data, "--input", Path("key.jsonl")},
       Path("key.jsonl") + ":1: key: unknown key name \"zzz\""},
      {"a number that overflows in the settings",
       {"--data-dir", data, "--settings", Path("overflow.json")},
       Path("overflow.json") + ":2: number out of range"},
      {"a wrongly typed setting",
       {"--data-dir", data, "--settings", Path("typed.json")},
       Path("typed.json") + ": cloud.url: must be a text"},
      {"a misspelt section of the settings",
       {"--data-dir", data, "--settings", Path("clould.json")},
       Path("clould.json") + ": clould: unknown section"},
      {"endless settings",
       {"--data-dir", data, "--settings", "/dev/zero"},
       "/dev/zero: not a regular file"},
      {"settings that are a FIFO",
       {"--data-dir", data, "--settings", Fifo("settings.json")},
       Path("settings.json") + ": not a regular file"},
      {"a number that overflows in a device profile",
       {"--data-dir", data, "--device", Path("profile.json")},
       Path("profile.json") + ":1: number out of range"},
      {"an endless device profile",
       {"--data-dir", data, "--device", "/dev/zero"},
       "/dev/zero: not a regular file"},
      {"a device profile past its own limit",
       {"--data-dir", data, "--device", Sized("big-profile.json", (16u << 20) + 1)},
       Path("big-profile.json") + ": larger than 16777216 bytes"},
      {"a device profile that is a FIFO",
       {"--data-dir", data, "--device", Fifo("device.json")},
       Path("device.json") + ": not a regular file"},
  });
}

TEST_F(HostileFiles, Scenes) {
  const std::filesystem::path scenes = dir / "scenes";
  testing::WriteFile(scenes / "Deep.json", DeepScene(10000));
  testing::WriteFile(scenes / "Loop.json", LoopScene("Loop", false));
  testing::WriteFile(scenes / "Ring.json", LoopScene("Ring", true));
  // 1e300 fits a double but not a float, whose largest value is about 3.4e38. The next scene does
  // the same with a negative number in a component field.
  testing::WriteFile(scenes / "Huge.json",
                     R"({"scene":"Huge","objects":[{"name":"O","position":[0,1e300,0]}]})");
  testing::WriteFile(scenes / "HugeField.json",
                     R"({"scene":"HugeField","objects":[{"name":"O","components":)"
                     R"([{"type":"Text","fontSize":-1e300}]}]})");
  // A relative link target is resolved from the link's own folder, so this link leads back to
  // itself and opening it fails.
  std::filesystem::create_symlink("Self.json", scenes / "Self.json");
  const std::string data = Path("data");
  // The scenes are found through the environment variable, so --scene needs only a name.
  Expect(
      {
          {"a scene nested 10,000 levels deep",
           {"--data-dir", data, "--scene", "Deep"},
           (scenes / "Deep.json").string() + ":1: nested deeper than"},
          {"a template that lays itself",
           {"--data-dir", data, "--scene", "Loop"},
           "template \"A\" instantiates itself (A -> A)"},
          {"templates that lay each other",
           {"--data-dir", data, "--scene", "Ring"},
           "instantiates itself (A -> B -> A)"},
          {"a position beyond a float",
           {"--data-dir", data, "--scene", "Huge"},
           "object \"O\": \"position\" must be a list of three numbers"},
          {"a field beyond a float",
           {"--data-dir", data, "--scene", "HugeField"},
           "object \"O\", component \"Text\", field \"fontSize\": number out of range"},
          {"a scene file that is a link to itself",
           {"--data-dir", data, "--scene", "Self"},
           (scenes / "Self.json").string() + ": cannot be read"},
      },
      {"MORVELLE_SCENES_DIR=" + scenes.string()});
}

TEST_F(HostileFiles, TheDataFolderAndTheCloudIdentity) {
  const std::filesystem::path zeroId = dir / "zero-id";
  std::filesystem::create_directories(zeroId);
  // The link itself looks like an ordinary entry of the data folder; reading through it would
  // never reach an end.
  std::filesystem::create_symlink("/dev/zero", zeroId / "device-id");

  const std::filesystem::path linked = dir / "linked";
  std::filesystem::create_directories(linked);
  std::filesystem::create_directories(dir / "elsewhere");
  // The target's folder exists but the target file does not. Following the link would therefore
  // create a database outside the data folder, which the checks at the end look for.
  std::filesystem::create_symlink(dir / "elsewhere" / "prefs.sqlite", linked / "prefs.sqlite");

  // Writes a settings file that names `credentials` as the identity file and returns its path,
  // ready for --settings. The expected messages are about the identity file, so no server is
  // needed.
  const auto nats = [&](const std::string& name, const std::string& credentials) {
    testing::WriteFile(dir / name, R"({"cloud": {"backend": "nats", "url": "nats://127.0.0.1:9",)"
                                   R"( "credentials": ")" +
                                       credentials + "\"}}");
    return Path(name);
  };
  // A number where a text belongs: the reader must test the type before it compares the value. The
  // second file has the right kind, so that reading gets as far as its role, a list.
  testing::WriteFile(dir / "kind.json", R"({"kind": 7, "role": "device"})");
  testing::WriteFile(dir / "role.json",
                     R"({"kind": "morvelle-cloud-identity", "role": ["admin"]})");
  const std::string data = Path("data");
  Expect({
      {"an endless device identifier",
       {"--data-dir", zeroId.string()},
       (zeroId / "device-id").string() + ": not a regular file"},
      {"a store that is a symbolic link",
       {"--data-dir", linked.string()},
       "is a symbolic link; it must be a plain file"},
      {"endless credentials",
       {"--data-dir", data, "--settings", nats("zero.json", "/dev/zero")},
       "/dev/zero: not a regular file"},
      {"credentials that are a FIFO",
       {"--data-dir", data, "--settings", nats("fifo.json", Fifo("identity.json"))},
       Path("identity.json") + ": not a regular file"},
      {"an identity whose kind is not a text",
       {"--data-dir", data, "--settings", nats("k.json", Path("kind.json"))},
       Path("kind.json") + ": not a Morvelle cloud identity file"},
      {"an identity whose role is not a text",
       {"--data-dir", data, "--settings", nats("r.json", Path("role.json"))},
       Path("role.json") + ": \"role\" must be \"device\", \"admin\" or \"enrolment\""},
  });
  // The message alone would not show that the refusal came in time. Neither a database nor a lock
  // file may have been made behind the link.
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "prefs.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "prefs.sqlite.lock"));
}

TEST_F(HostileFiles, ADamagedStoreSetAsideIsSaidOnStandardError) {
  // 4096 bytes of `x` are not a SQLite database, which starts with a fixed header.
  testing::WriteFile(dir / "data" / "prefs.sqlite", std::string(4096, 'x'));
  const testing::Outcome r = testing::RunProgram(
      MORVELLE_EXE, dir, {"--headless", "--frames", "1", "--data-dir", Path("data")});
  // Unlike the other files here, a damaged store does not stop the game: the run ends with 0 and
  // standard error names the file it was set aside as.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("prefs.sqlite.damaged-1"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvelle
