/*
 * Checks how a JSON device profile is parsed, read section by section through ProfileReader, and
 * refused with messages that give the document's name and the place of the problem. A wrong
 * overall shape is rejected while parsing; a field of the wrong type, or one nobody asked for,
 * only shows when Finish is called on the section's reader. The tests therefore run the getters
 * first and finish last. The closing test sends a profile through ConfigureSimulatedDevice, which
 * changes the process-wide SimDevice, and so resets it at the end.
 */
#include "platform/device/device_profile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so this helper takes well-formed JSON only; syntax errors
// are tested through DeviceProfile::Read.
Result<DeviceProfile> Profile(const char* text) {
  return DeviceProfile::FromJson(json::parse(text), "dev.json");
}

TEST(DeviceProfile, ReadsTypedFieldsWithDefaultsAndNamesTheirPlace) {
  Result<DeviceProfile> profile = Profile(
      R"({"location": {"enabled": false, "accuracy": 3.5,
                       "route": [{"t": 0, "latitude": 48.1}, {"t": "late"}]}})");
  ASSERT_TRUE(profile);
  ProfileReader location = profile.value().Section("location");
  EXPECT_FALSE(location.Bool("enabled", true));
  EXPECT_DOUBLE_EQ(location.Number("accuracy", 10.0), 3.5);
  EXPECT_DOUBLE_EQ(location.Number("updateDistance", 2.0), 2.0);  // absent: the default
  std::vector<ProfileReader> route = location.Array("route");
  ASSERT_EQ(route.size(), 2u);
  EXPECT_DOUBLE_EQ(route[0].Number("latitude", 0.0), 48.1);
  // The value is dropped on purpose: asking for t makes it a known field, so the wrong type in
  // route[1] is the only problem left for Finish.
  route[0].Number("t", 0.0);
  EXPECT_DOUBLE_EQ(route[1].Number("t", 7.0), 7.0);  // wrong type: the default, and an error
  Status finished = location.Finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "dev.json: location.route[1].t: expected a number");
}

TEST(DeviceProfile, AnUnknownFieldAnywhereInASectionIsAnError) {
  Result<DeviceProfile> profile =
      Profile(R"({"compass": {"heading": 10, "turn": {"rate": 5, "rat": 6}}})");
  ASSERT_TRUE(profile);
  ProfileReader compass = profile.value().Section("compass");
  compass.Number("heading", 0.0);
  ProfileReader turn = compass.Object("turn");
  // A field counts as known once it has been asked for. heading, turn and rate are, which leaves
  // rat, and finishing the outer reader also covers the nested one.
  turn.Number("rate", 0.0);
  Status finished = compass.Finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "dev.json: compass.turn.rat: unknown field");
}

TEST(DeviceProfile, RefusesWhatIsNotAProfile) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([1, 2])", "dev.json: a device profile is one JSON object"},
      {R"({"gps": {}})",
       "dev.json: gps: unknown section (known: location, compass, permissions, ar, earth, clock)"},
      {R"({"ar": [1]})", "dev.json: ar: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<DeviceProfile> profile = Profile(c.text);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error(), c.error);
  }
}

TEST(DeviceProfile, ChecksOfTheServiceAndNumbersListsFailWithTheirPlace) {
  Result<DeviceProfile> profile = Profile(R"({"earth": {"accuracies": [1, "x"], "delay": -1}})");
  ASSERT_TRUE(profile);
  ProfileReader earth = profile.value().Section("earth");
  // One bad element empties the whole list: the 1 is not returned on its own.
  EXPECT_TRUE(earth.Numbers("accuracies").empty());
  EXPECT_FALSE(earth.Finish());
  EXPECT_EQ(earth.Finish().error(), "dev.json: earth.accuracies[1]: expected a finite number");

  ProfileReader again = Profile(R"({"earth": {"delay": -1}})").value().Section("earth");
  // Number accepts -1, so range rules are the caller's: Fail records the message under the field's
  // place.
  if (again.Number("delay", 0.0) < 0.0) again.Fail("delay", "must be 0 or more");
  EXPECT_EQ(again.Finish().error(), "dev.json: earth.delay: must be 0 or more");
}

TEST(DeviceProfile, AnAbsentSectionFallsBackEverywhere) {
  DeviceProfile none;
  ProfileReader ar = none.Section("ar");
  EXPECT_FALSE(ar.Has("planes"));
  EXPECT_TRUE(ar.Array("planes").empty());
  EXPECT_EQ(ar.String("state", "Ready"), "Ready");
  EXPECT_TRUE(ar.Finish());
}

TEST(DeviceProfile, ReadsAFileAndRefusesOneThatIsNotJson) {
  testing::TempDir dir;
  const std::filesystem::path good = dir.path() / "good.json";
  std::ofstream(good) << R"({"clock": {}})";
  EXPECT_TRUE(DeviceProfile::Read(good));

  const std::filesystem::path bad = dir.path() / "bad.json";
  // The value after the colon is missing, so the parser stumbles over the closing brace, which is
  // on the third line.
  std::ofstream(bad) << "{\n  \"clock\": \n}";
  Result<DeviceProfile> profile = DeviceProfile::Read(bad);
  ASSERT_FALSE(profile);
  EXPECT_NE(profile.error().find("bad.json:3: malformed JSON"), std::string::npos)
      << profile.error();

  EXPECT_FALSE(DeviceProfile::Read(dir.path() / "missing.json"));
}

TEST(DeviceSetup, AFieldNoServiceReadsFailsTheProfile) {
  Result<DeviceProfile> profile = Profile(R"({"clock": {"speed": 2}})");
  ASSERT_TRUE(profile);
  Status configured = ConfigureSimulatedDevice(profile.value());
  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error(), "dev.json: clock.speed: unknown field");
  EXPECT_TRUE(ConfigureSimulatedDevice(DeviceProfile()));
  SimDevice::Get().Reset();
}

}  // namespace
}  // namespace morvelle
