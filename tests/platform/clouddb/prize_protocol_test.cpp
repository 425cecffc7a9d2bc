// The prize protocol's vocabulary: which texts are positions, and how a switch reads.
#include "platform/clouddb/prize_protocol.h"

#include <gtest/gtest.h>

namespace morvelle {
namespace {

TEST(PositionKeys, OnlyCanonicalNumbersFromOneAreIndexesKeysAndNames) {
  struct Case {
    std::string_view key;
    int64_t index;  // -1: not a position
  };
  const Case cases[] = {
      {"position1", 0},  {"position3", 2},   {"position999999999", 999999998},
      {"position0", -1}, {"position03", -1}, {"position1000000000", -1},
      {"position", -1},  {"position-1", -1}, {"position3 ", -1},
      {"Position3", -1}, {"position3a", -1}, {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const std::optional<PositionKey> key = PositionKey::FromKey(c.key);
    ASSERT_EQ(key.has_value(), c.index >= 0);
    EXPECT_EQ(IsPositionKey(c.key), c.index >= 0);
    if (!key) continue;
    EXPECT_EQ(key->index(), c.index);
    EXPECT_EQ(key->key(), c.key);
    EXPECT_EQ(PositionKey::FromIndex(c.index), key);
    const std::string name = key->objectName();
    EXPECT_EQ(name, "P" + std::string(c.key.substr(1)));
    EXPECT_EQ(PositionKey::FromObjectName(name), key);
    EXPECT_EQ(PositionKey::FromNumberText(c.key.substr(8)), key);
  }
  EXPECT_FALSE(PositionKey::FromIndex(-1));
  EXPECT_FALSE(PositionKey::FromIndex(999999999));
  EXPECT_FALSE(PositionKey::FromObjectName("position3"));
  EXPECT_LT(*PositionKey::FromKey("position9"), *PositionKey::FromKey("position10"));
}

TEST(PositionSwitch, ReadsBooleansAndTrueOrFalseTextsOnly) {
  struct Case {
    CloudValue value;
    std::optional<bool> read;
  };
  const Case cases[] = {
      {true, true},       {false, false},
      {"True", true},     {" fAlSe\n", false},
      {"TRUE", true},     {"yes", std::nullopt},
      {1, std::nullopt},  {nullptr, std::nullopt},
      {"", std::nullopt}, {CloudValue::array({true}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(ReadSwitch(c.value), c.read);
    EXPECT_EQ(IsActiveSwitch(c.value), c.read == true);
  }
}

TEST(ProtocolSubjects, DevicesAskAndHearOnTheirOwnSubjects) {
  EXPECT_EQ(ClaimSubjectFor("morvelle", "dev1"), "morvelle.claim.dev1");
  EXPECT_EQ(PushSubjectFor("morvelle", "dev.1"), "morvelle.push.dev=2E1");
  EXPECT_EQ(PushSubjectForAll("morvelle"), "morvelle.push.all");
}

}  // namespace
}  // namespace morvelle
