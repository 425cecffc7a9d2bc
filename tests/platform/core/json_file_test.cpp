// Reading JSON that others wrote: every hostile text comes back as an error naming the place.
#include "platform/core/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

TEST(JsonFile, HostileTextsAreErrorsNamingTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string deep(10000, '[');
  const Case cases[] = {
      {"{\"a\": 1e400}", "f.json:1: number out of range (1e400)"},
      {"{\n\"a\": -1e400}", "f.json:2: number out of range (-1e400)"},
      {"[1,\n2,\n1.8e309]", "f.json:3: number out of range (1.8e309)"},
      {deep + std::string(10000, ']'), "f.json:1: nested deeper than 200 levels"},
      {"\n\n" + deep, "f.json:3: nested deeper than 200 levels"},
      {"{\"a\": }", "f.json:1: malformed JSON"},
      {"", "f.json:1: malformed JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Result<nlohmann::json> j = ParseJson(c.text, "f.json");
    ASSERT_FALSE(j);
    // The expected text may be part of a longer message, so it is searched for, not compared
    // whole.
    EXPECT_NE(j.error().find(c.message), std::string::npos) << j.error();
    Result<nlohmann::ordered_json> o = ParseOrderedJson(c.text, "f.json");
    ASSERT_FALSE(o);
    // Both parsers must report the same text, whichever key order the caller wants.
    EXPECT_EQ(o.error(), j.error());
  }
}

TEST(JsonFile, NestingUpToTheLimitAndBracketsInTextsAreFine) {
  const std::string limit(kMaxJsonDepth, '[');
  EXPECT_TRUE(ParseJson(limit + std::string(kMaxJsonDepth, ']'), "f.json"));
  // The JSON text holds 10000 brackets and an escaped quote, 10001 characters once parsed. A depth
  // count that took the escaped quote for the end, or counted brackets inside the text, would go
  // wrong here.
  const std::string inText = "\"" + std::string(10000, '[') + "\\\"\"";
  Result<nlohmann::json> j = ParseJson(inText, "f.json");
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ(j.value().get<std::string>().size(), 10001u);
  // The first number fits a float, the second just a double, and the third is so tiny that it must
  // not be taken for out of range.
  Result<nlohmann::json> big = ParseJson("[3.4e38, 1.7e308, -5e-324]", "f.json");
  ASSERT_TRUE(big) << big.error();
  EXPECT_TRUE(FitsFloat(big.value()[0]));
  EXPECT_FALSE(FitsFloat(big.value()[1]));
  // A text that looks like a number is still not one.
  EXPECT_FALSE(FitsFloat(nlohmann::json("1")));
}

// A file past the limit stops there; what is no regular file (a device without end, a FIFO
// that would wait for a writer for ever) is refused before a byte is read.
TEST(JsonFile, ABigFileStopsAtTheLimitAndOnlyRegularFilesAreRead) {
  testing::TempDir dir;
  const std::filesystem::path big = dir / "big.json";
  std::ofstream(big).close();
  // Growing the empty file puts it one byte over the limit without writing the content.
  std::filesystem::resize_file(big, (1 << 20) + 1);
  const std::filesystem::path fifo = dir / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path file;
    std::string message;
  };
  const Case cases[] = {
      {big, big.string() + ": larger than 1048576 bytes; not read"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {fifo, fifo.string() + ": not a regular file"},
      {dir.path(), dir.path().string() + ": is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result<std::string> text = ReadTextFile(c.file, 1 << 20);
    ASSERT_FALSE(text);
    // The message must begin with the path; rfind from position 0 tests for a prefix.
    EXPECT_EQ(text.error().rfind(c.message, 0), 0u) << text.error();
    Result<nlohmann::json> object = ReadJsonObjectFile(c.file, 1 << 20);
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error(), text.error());
  }
}

}  // namespace
}  // namespace morvelle
