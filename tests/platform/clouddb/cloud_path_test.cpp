// Keys and where paths live: escaping keeps hostile text as plain data, paths map to documents.
#include "platform/clouddb/cloud_path.h"

#include <gtest/gtest.h>

#include <set>

namespace morvelle {
namespace {

// Letters, digits, '_' and '-' stay as they are; other bytes become '=' and two hexadecimal
// digits, as in "=2E" for a dot. The '=' itself must be escaped too, or the key "=41" could not be
// told from an escaped byte.
TEST(CloudKeys, EscapingLeavesOnlySafeCharactersAndRoundTrips) {
  const std::string hostile[] = {
      "plain_Key-9", "a.b",
      "a/b",         "*",
      ">",           "users.dev2",
      "\"quoted\"",  "it's",
      "a b",         "=41",
      "=",           "$KV.morvelle_users.>",
      "x\n",         std::string("nul\0byte", 8),
      "ünï",         "%2F",
  };
  // Collects the escaped forms across the whole list, since two keys with the same form would
  // share one document.
  std::set<std::string> seen;
  for (const std::string& key : hostile) {
    SCOPED_TRACE(key);
    const std::string escaped = EscapeCloudKey(key);
    for (const char c : escaped) {
      // The cast is required: std::isalnum has undefined behaviour for negative values, and a char
      // outside ASCII can be negative.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '=')
          << "character " << c;
    }
    EXPECT_TRUE(seen.insert(escaped).second) << "two keys share " << escaped;
    Result<std::string> back = UnescapeCloudKey(escaped);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), key);
  }
  // A fixed example beside the round trip, because stored keys depend on this exact spelling with
  // capital digits.
  EXPECT_EQ(EscapeCloudKey("a.b/c"), "a=2Eb=2Fc");
}

TEST(CloudKeys, UnescapeRefusesFormsEscapingNeverWrites) {
  // Refused in turn: an empty key, a bare dot, a missing or half escape, digits that are not
  // hexadecimal, small hexadecimal digits, an escaped 'A' that would have been written plainly,
  // and a bare space. With these gone, a key has one escaped form only.
  for (const char* bad : {"", "a.b", "=", "=4", "=zz", "=2e", "=41", "a b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UnescapeCloudKey(bad));
  }
}

TEST(CloudLayoutLocate, PathsMapToDocumentsAndTheirInsides) {
  const CloudLayout& layout = CloudLayout::Default();
  struct Case {
    CloudPath path;
    std::string key;
    CloudPath inner;
    bool above;
  };
  // A document under "users" is two keys deep and one under "tickets" three. Whatever follows the
  // document's own keys goes to `inner`; a path that stops short of a document is marked as above.
  // The dots in `key` separate levels, so a dot inside an identifier is escaped and "a.b" stays
  // one level.
  const Case cases[] = {
      {{"users", "dev1"}, "users.dev1", {}, false},
      {{"users", "dev1", "hasClaimed"}, "users.dev1", {"hasClaimed"}, false},
      {{"users", "a.b"}, "users.a=2Eb", {}, false},
      {{"tickets", "position3", "isActive"}, "tickets.position3.isActive", {}, false},
      {{"tickets", "position3"}, "tickets.position3", {}, true},
      {{"tickets"}, "tickets", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DisplayPath(c.path));
    Result<CloudLocation> where = layout.Locate(c.path);
    ASSERT_TRUE(where) << where.error();
    EXPECT_EQ(where.value().key, c.key);
    EXPECT_EQ(where.value().inner, c.inner);
    EXPECT_EQ(where.value().aboveDocuments, c.above);
  }
}

TEST(CloudLayoutLocate, RefusesTheRootUnknownAreasEmptyAndOverlongKeys) {
  const CloudLayout& layout = CloudLayout::Default();
  struct Case {
    CloudPath path;
    const char* message;
  };
  // The messages are fragments to be found in the error. The last key grows when escaped: 400
  // slashes become 1200 characters.
  const Case cases[] = {
      {{}, "root"},
      {{"scores"}, "not an area"},
      {{"users", ""}, "empty"},
      {{"users", "dev1", ""}, "empty"},
      {{"users", std::string(400, '/')}, "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result<CloudLocation> where = layout.Locate(c.path);
    ASSERT_FALSE(where);
    EXPECT_NE(where.error().find(c.message), std::string::npos) << where.error();
  }
}

TEST(CloudDocumentValues, SettingInsideKeepsSiblingsAndOrder) {
  const CloudValue record =
      CloudValue::parse(R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
  EXPECT_EQ(ToJsonText(WithValueInside(record, {"hasClaimed"}, true)),
            R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":true})");
  // Nothing there yet: the document holds only the new member.
  EXPECT_EQ(ToJsonText(WithValueInside(nullptr, {"hasClaimed"}, true)), R"({"hasClaimed":true})");
  // A key below a plain value makes it an object; null removes.
  EXPECT_EQ(ToJsonText(WithValueInside("text", {"a", "b"}, 1)), R"({"a":{"b":1}})");
  // Removing a member leaves the others in their written order, which the text comparison would
  // show if it changed.
  EXPECT_EQ(ToJsonText(WithValueInside(record, {"email"}, nullptr)),
            R"({"username":"mia","gold":35,"hasClaimed":false})");
  EXPECT_EQ(ValueInside(record, {"gold"}), 35);
  // Looking below a plain number yields null, not an error.
  EXPECT_TRUE(ValueInside(record, {"gold", "deeper"}).is_null());
}

TEST(CloudDocumentValues, ValueAboveDocumentsNestsEveryDocumentBelow) {
  CloudDocuments docs;
  // Documents are stored flat under their full paths. Reading "tickets" collects those below it
  // and nests them by the rest of their path.
  docs[{"tickets", "position1", "isActive"}] = true;
  docs[{"tickets", "position2", "isActive"}] = "False";
  // Shares its first letters with "tickets", so it would show up if paths were matched as text and
  // not key by key.
  docs[{"tickets2", "x", "isActive"}] = 1;  // not under "tickets"
  Result<CloudLocation> where = CloudLayout::Default().Locate({"tickets"});
  ASSERT_TRUE(where);
  EXPECT_EQ(ToJsonText(ValueAt(docs, where.value(), {"tickets"})),
            R"({"position1":{"isActive":true},"position2":{"isActive":"False"}})");
}

TEST(CloudValues, SameValueKeepsTypesAndIgnoresMemberOrder) {
  // The boolean true and the text "True" are different values to the tree, although TextForm below
  // gives "True" for both. Numbers compare by amount, so 35 equals 35.0, but 1 is not true.
  EXPECT_FALSE(SameValue(true, "True"));
  EXPECT_FALSE(SameValue(1, true));
  EXPECT_TRUE(SameValue(35, 35.0));
  EXPECT_TRUE(SameValue(CloudValue::parse(R"({"a":1,"b":[true]})"),
                        CloudValue::parse(R"({"b":[true],"a":1})")));
  EXPECT_EQ(TextForm(true), "True");
  EXPECT_EQ(TextForm("True"), "True");
  EXPECT_EQ(TextForm(12), "12");
  // Null has no text form, so the result is empty and not a word such as "null".
  EXPECT_FALSE(TextForm(nullptr));
}

}  // namespace
}  // namespace morvelle
