/*
 * Checks that anchor histories survive being written as JSON and read back, and that bad input
 * costs as little as possible. Entry makes the sample anchors, WriteHistoryJson turns a collection
 * into text and ReadHistoryJson returns the entries it could keep, the ones it dropped and whether
 * the whole text was damaged. The times inside the entries use the same text form that the last
 * test checks directly through FormatLocalTime and ParseLocalTime.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "geo/geospatial_anchor_history.h"

namespace morvelle {
namespace {

// The 60 is the offset from UTC in minutes, so these entries are written with +01:00. Heading is
// not passed here; a test that cares about it sets the field afterwards.
GeospatialAnchorHistory Entry(int64_t unix, double lat, AnchorType type,
                              Quat rot = Quat::Identity()) {
  return GeospatialAnchorHistory({unix, 60}, lat, 4.344585245151455, 71.25, type, rot);
}

TEST(AnchorHistoryJson, WrittenHistoryReadsBackBitForBit) {
  GeospatialAnchorHistoryCollection history;
  history.Collection.push_back(Entry(1798621200, 50.83543935405229, AnchorType::Geospatial,
                                     Quat(0.0f, 0.70710677f, 0.0f, 0.70710677f)));
  // 0.1 + 0.2 is 0.30000000000000004 as a double, so a writer that rounds to fewer than 17
  // significant digits would read back a different number.
  history.Collection.push_back(Entry(1798621199, 0.1 + 0.2, AnchorType::Rooftop,
                                     Quat(1e-7f, -0.3333333f, 0.12345679f, 0.9f)));
  history.Collection.push_back(Entry(1798000000, -33.000000000000014, AnchorType::Terrain));
  history.Collection[2].Heading = 359.99999999999994;

  const std::string text = WriteHistoryJson(history);
  const HistoryRead read = ReadHistoryJson(text);
  ASSERT_FALSE(read.damage);
  ASSERT_TRUE(read.dropped.empty());
  ASSERT_EQ(read.history.Collection.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const GeospatialAnchorHistory& a = history.Collection[i];
    const GeospatialAnchorHistory& b = read.history.Collection[i];
    EXPECT_EQ(a.SerializedTime, b.SerializedTime);
    // Bytes are compared because == would let a lost sign of zero through, and EXPECT_DOUBLE_EQ
    // would accept a last digit that is slightly off.
    EXPECT_EQ(std::memcmp(&a.Latitude, &b.Latitude, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.Longitude, &b.Longitude, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.Altitude, &b.Altitude, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.Heading, &b.Heading, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.EunRotation, &b.EunRotation, sizeof(Quat)), 0);
    EXPECT_EQ(a.AnchorType, b.AnchorType);
  }
  // Writing what was read must give the same text, so repeated loading and saving cannot make the
  // stored values drift.
  EXPECT_EQ(WriteHistoryJson(read.history), text);
  // The member order is the stored form's.
  EXPECT_EQ(
      text.rfind("{\"Collection\":[{\"SerializedTime\":\"2026-12-30T10:00:00+01:00\",\"Latitude\":",
                 0),
      0u);
}

TEST(AnchorHistoryJson, NonFinitePosesAreNeverWritten) {
  GeospatialAnchorHistoryCollection history;
  history.Collection.push_back(Entry(1798621200, std::nan(""), AnchorType::Geospatial));
  history.Collection.push_back(Entry(1798621200, 50.0, AnchorType::Geospatial,
                                     Quat(0, 0, 0, std::numeric_limits<float>::infinity())));
  history.Collection.push_back(Entry(1798621200, 51.0, AnchorType::Geospatial));
  int skipped = 0;
  // The optional second argument receives the number of entries left out: here the NaN latitude
  // and the infinite rotation, which leaves the entry at 51.0.
  const HistoryRead read = ReadHistoryJson(WriteHistoryJson(history, &skipped));
  EXPECT_EQ(skipped, 2);
  ASSERT_EQ(read.history.Collection.size(), 1u);
  EXPECT_EQ(read.history.Collection[0].Latitude, 51.0);
}

TEST(AnchorHistoryJson, DamageAndUnreadableEntries) {
  // Damage concerns the text as a whole: not JSON, no object at the top, or a Collection that is
  // not a list. A single unreadable entry is dropped instead and leaves damage unset, and an empty
  // list is valid.
  struct Case {
    const char* text;
    bool damaged;
    size_t kept;
  };
  const Case cases[] = {
      {"not json at all", true, 0},
      {"[]", true, 0},
      {"{\"Collection\": 5}", true, 0},
      {"{\"Collection\": []}", false, 0},
      // A time in a regional form this program does not write: dropped, the others kept.
      {R"({"Collection": [
          {"SerializedTime": "30/12/2026 10:00:00", "Latitude": 1, "Longitude": 2, "Altitude": 3,
           "Heading": 0, "AnchorType": 0, "EunRotation": {"x": 0, "y": 0, "z": 0, "w": 1}},
          {"SerializedTime": "2026-12-30T10:00:00+01:00", "Latitude": 1, "Longitude": 2, "Altitude": 3,
           "Heading": 0, "AnchorType": 2, "EunRotation": {"x": 0, "y": 0, "z": 0, "w": 1}},
          {"SerializedTime": "2026-12-30T10:00:00+01:00", "Latitude": null, "Longitude": 2,
           "Altitude": 3, "Heading": 0, "AnchorType": 0, "EunRotation": {"x": 0, "y": 0, "z": 0, "w": 1}},
          {"SerializedTime": "2026-12-30T10:00:00+01:00", "Latitude": 1, "Longitude": 2, "Altitude": 3,
           "Heading": 0, "AnchorType": 7, "EunRotation": {"x": 0, "y": 0, "z": 0, "w": 1}}]})",
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HistoryRead read = ReadHistoryJson(c.text);
    EXPECT_EQ(read.damage.has_value(), c.damaged);
    EXPECT_EQ(read.history.Collection.size(), c.kept);
  }
  // Index 4 is the mixed list above, so a case inserted before it shifts this check. The three
  // dropped entries have the regional date, the null latitude and the anchor type 7.
  EXPECT_EQ(ReadHistoryJson(cases[4].text).dropped.size(), 3u);
}

TEST(LocalTimeText, FormatsWithOffsetAndReadsBack) {
  EXPECT_EQ(FormatLocalTime({1798621200, 60}), "2026-12-30T10:00:00+01:00");
  // The offset moves the clock time as well as the suffix: 09:00 UTC less 330 minutes is 03:30.
  EXPECT_EQ(FormatLocalTime({1798621200, -330}), "2026-12-30T03:30:00-05:30");
  EXPECT_EQ(FormatLocalTime({0, 0}), "1970-01-01T00:00:00+00:00");
  // The second time is 29 February 2000, a leap day. The third lies before 1970, where the seconds
  // are negative and a division that rounds towards zero would pick the wrong day: it reads
  // 1969-12-30T13:59:59-10:00.
  for (LocalTime t :
       {LocalTime{1798621200, 60}, LocalTime{951782400, 0}, LocalTime{-86401, -600}}) {
    EXPECT_EQ(ParseLocalTime(FormatLocalTime(t)), t);
  }
  EXPECT_EQ(ParseLocalTime("2026-12-30T09:00:00Z"), (LocalTime{1798621200, 0}));
  // In order: empty text, a space for the T, a leap day in a common year, hour 24, no offset, and
  // an offset hour of one digit.
  for (const char* bad :
       {"", "2026-12-30 10:00:00+01:00", "2026-02-29T10:00:00+01:00", "2026-12-30T24:00:00+01:00",
        "2026-12-30T10:00:00", "2026-12-30T10:00:00+1:00"}) {
    EXPECT_FALSE(ParseLocalTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvelle
