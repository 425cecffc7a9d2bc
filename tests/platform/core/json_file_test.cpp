// Reading JSON that others wrote: every hostile text comes back as an error naming the place.
#include "platform/core/json_file.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_NE(j.error().find(c.message), std::string::npos) << j.error();
    Result<nlohmann::ordered_json> o = ParseOrderedJson(c.text, "f.json");
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error(), j.error());
  }
}

TEST(JsonFile, NestingUpToTheLimitAndBracketsInTextsAreFine) {
  const std::string limit(kMaxJsonDepth, '[');
  EXPECT_TRUE(ParseJson(limit + std::string(kMaxJsonDepth, ']'), "f.json"));
  const std::string inText = "\"" + std::string(10000, '[') + "\\\"\"";
  Result<nlohmann::json> j = ParseJson(inText, "f.json");
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ(j.value().get<std::string>().size(), 10001u);
  Result<nlohmann::json> big = ParseJson("[3.4e38, 1.7e308, -5e-324]", "f.json");
  ASSERT_TRUE(big) << big.error();
  EXPECT_TRUE(FitsFloat(big.value()[0]));
  EXPECT_FALSE(FitsFloat(big.value()[1]));
  EXPECT_FALSE(FitsFloat(nlohmann::json("1")));
}

TEST(JsonFile, AnEndlessFileStopsAtTheLimit) {
  Result<std::string> zero = ReadTextFile("/dev/zero", 1 << 20);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "/dev/zero: larger than 1048576 bytes; not read");
  Result<nlohmann::json> object = ReadJsonObjectFile("/dev/zero");
  ASSERT_FALSE(object);
  EXPECT_NE(object.error().find("larger than"), std::string::npos);
}

}  // namespace
}  // namespace morvelle
