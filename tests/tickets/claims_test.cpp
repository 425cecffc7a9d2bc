// Positions following their switches, and claims on the embedded tree: the check that runs in
// process, the names a prize may carry, stale reads, and what a loser sees.
#include "platform/clouddb/claims.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/prefs/prefs.h"
#include "tests/tickets/tickets_fixture.h"

namespace morvelle {
namespace {

class ClaimsTest : public testing::TicketsFixture {
 protected:
  // Three positions, the device standing next to position 2.
  void LoadHunt(const std::string& prizes = "") {
    StandAt(50.0009, 4.0);
    LoadSceneJson(Scene(PositionAt(1, 50.00045, 4.0) + "," + PositionAt(2, 50.0009, 4.0) + "," +
                            PositionAt(3, 49.9995, 4.0),
                        prizes));
  }
  void Settle(int frames = 4) { StepFrames(frames); }
};

TEST_F(ClaimsTest, PositionsFollowTheirSwitchesWhateverTheirForm) {
  SetSwitch("position1", true);
  SetSwitch("position2", "False");
  LoadHunt();
  Settle();
  EXPECT_TRUE(Active("Position1"));
  EXPECT_FALSE(Active("Position2"));
  EXPECT_TRUE(Active("Position3")) << "no switch: the scene's state stays";
  SetSwitch("position1", " fAlSe ");
  SetSwitch("position2", "TRUE");
  SetSwitch("position3", "maybe");
  Settle();
  EXPECT_FALSE(Active("Position1"));
  EXPECT_TRUE(Active("Position2"));
  EXPECT_TRUE(Active("Position3"));
}

TEST_F(ClaimsTest, OneShotReadsTakeOnlyExactTextsAndSayDeleteWhenTheyHide) {
  LoadHunt();
  Settle();
  // Set behind the listeners' back: only the one-shot reads see these.
  ComponentOn<DatabaseManager>("Manager").OnDestroy();
  SetSwitch("position1", "TRUE");
  SetSwitch("position2", "False");
  SetSwitch("position3", "True");
  Find("Position1")->SetActive(false);
  Settle();
  log.Clear();
  ComponentOn<DatabaseManager>("Manager").GetTicketsInfo();
  Settle();
  EXPECT_FALSE(Active("Position1")) << "TRUE in capitals is not taken by a one-shot read";
  EXPECT_FALSE(Active("Position2"));
  EXPECT_TRUE(Active("Position3"));
  EXPECT_EQ(log.Count(LogLevel::Info, "DELETE"), 1);
}

TEST_F(ClaimsTest, AReadIssuedBeforeAChangeDoesNotUndoIt) {
  SetSwitch("position2", true);
  LoadHunt();
  Settle();
  ComponentOn<DatabaseManager>("Manager").GetTicketsInfo();  // reads issued: "true"
  SetSwitch("position2", "False");                           // then the change
  Settle();
  EXPECT_FALSE(Active("Position2"));
}

// Guards the mended fault: a claim cleared the position nearest by GPS, not the one touched.
TEST_F(ClaimsTest, AClaimTakesTheTouchedPositionRecordsTheWinAndShowsThePanel) {
  SetSwitch("position1", "True");
  SetSwitch("position2", "True");
  Prefs::SetString("Username", "mia");
  LoadHunt(Prize("Position1"));
  Settle();
  EXPECT_EQ(Label("Name"), "mia");
  // The device stands at position 2, yet the prize touched stands for position 1.
  Touch("Position1");
  Settle();
  EXPECT_EQ(ReadCloud({"tickets", "position1", "isActive"}), "False");
  EXPECT_EQ(ReadCloud({"tickets", "position2", "isActive"}), "True");
  EXPECT_EQ(ReadCloud({"users", "device1"}), CloudValue({{"hasClaimed", true}}));
  EXPECT_EQ(Prefs::GetInt("Ticket"), 1);
  EXPECT_TRUE(Active("Winner"));
  const CloudValue claims = ReadCloud({"claims"});
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims.begin()->at("device"), "device1");
  EXPECT_EQ(claims.begin()->at("position"), "position1");
  EXPECT_FALSE(Active("Prizes/Position1")) << "the prize hides through its listener";

  // A second claim does nothing: the device has its ticket.
  SetSwitch("position1", "True");
  Settle();
  Touch("Position1");
  Settle();
  EXPECT_EQ(ReadCloud({"tickets", "position1", "isActive"}), "True");
  EXPECT_EQ(ReadCloud({"claims"}).size(), 1u);
}

// Two claims of one position in the same frame both read it active; the second loses the
// compare-and-set and must hear so.
TEST_F(ClaimsTest, OfTwoClaimsInOneFrameOnlyTheFirstWins) {
  SetSwitch("position1", "True");
  LoadHunt();
  Settle();
  std::vector<ClaimResult> results;
  for (int i = 0; i < 2; ++i) {
    Claims::Request("position1", [&results](const ClaimAnswer& a) { results.push_back(a.result); });
  }
  Settle();
  EXPECT_EQ(results, (std::vector<ClaimResult>{ClaimResult::Won, ClaimResult::Gone}));
  EXPECT_EQ(ReadCloud({"claims"}).size(), 1u);
  EXPECT_EQ(ReadCloud({"tickets", "position1", "isActive"}), "False");
}

TEST_F(ClaimsTest, AGoneOrMissingPositionIsNeverShownAsAWin) {
  struct Case {
    CloudValue value;  // the switch when the prize is touched; null: none
    const char* logged;
  } cases[] = {{CloudValue(), "was refused: there is no such position"},
               {CloudValue("False"), "has already been claimed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToJsonText(c.value));
    LoadHunt(Prize("Position3"));
    Settle();
    if (!c.value.is_null()) SetSwitch("position3", c.value);
    // Touched before the listener could hide it.
    Touch("Position3");
    Settle();
    EXPECT_EQ(Prefs::GetInt("Ticket"), 0);
    EXPECT_FALSE(Active("Winner"));
    EXPECT_TRUE(Active("Status"));
    EXPECT_TRUE(ReadCloud({"users"}).is_null());
    EXPECT_TRUE(log.Contains(c.value.is_null() ? LogLevel::Warning : LogLevel::Info, c.logged));
  }
}

TEST_F(ClaimsTest, AHiddenPrizeShowsAgainWhenItsPositionComesBack) {
  SetSwitch("position2", true);
  LoadHunt(Prize("Position2"));
  Settle();
  EXPECT_TRUE(Active("Prizes/Position2"));
  SetSwitch("position2", false);
  Settle();
  EXPECT_FALSE(Active("Prizes/Position2"));
  SetSwitch("position2", true);
  Settle();
  EXPECT_TRUE(Active("Prizes/Position2"));
}

// Guards the mended fault: a prize whose name did not parse watched, and claimed, position 1.
TEST_F(ClaimsTest, OnlyNamesOfPositionsInTheListBecomeCloudKeys) {
  testing::ExpectErrorLog("extracting the position index from the object's name failed");
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"Position3", true},   {"Position", false},   {"Position0", false},
               {"Position03", false}, {"Position4", false},  {"PositionPosition3", false},
               {"position3", false},  {"Position 3", false}, {"Position-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadHunt(Prize(c.name));
    Settle();
    const std::string path = std::string("Prizes/") + c.name;
    Find(path)->SetActive(true);
    Touch(c.name);
    Settle();
    EXPECT_EQ(ComponentOn<ClaimTicket>(path.c_str()).position() >= 0, c.valid);
    EXPECT_EQ(log.Contains(LogLevel::Error, "extracting the position index"), !c.valid);
    if (!c.valid) {
      EXPECT_TRUE(ReadCloud({"tickets"}).is_null()) << "nothing written for " << c.name;
      EXPECT_EQ(Claims::Pending(), 0u);
    }
  }
}

// Guards the mended fault: a claim cleared the position nearest by GPS, not the one touched.
TEST_F(ClaimsTest, APrizePlacedUnderAnotherNameTakesThePositionItWasLedTo) {
  SetSwitch("position2", true);
  LoadHunt();
  Settle();
  ASSERT_EQ(finder().GetClosestTargetName(), "Position2");
  GameObject& placed = scene().CreateObject("Prize", &scene().CreateObject("Prizes").transform());
  placed.AddComponent<ClaimTicket>();
  EXPECT_EQ(placed.name(), "Position2");
  Settle();
  Touch("Position2");
  Settle();
  EXPECT_EQ(ReadCloud({"tickets", "position2", "isActive"}), "False");
}

TEST_F(ClaimsTest, WithoutPositionsAClaimWritesNothing) {
  testing::ExpectErrorLog("extracting the position index from the object's name failed");
  testing::ExpectErrorLog("gpsDirectionScript is not set");
  LoadSceneJson(R"({"objects": [
      {"name": "Manager", "components": [{"type": "DatabaseManager"}]},
      {"name": "Prizes", "children": [{"name": "Position1", "components": [{"type": "ClaimTicket"}]}]}]})");
  Settle();
  Touch("Position1");
  ComponentOn<DatabaseManager>("Manager").UpdateClosestPositionInDatabase(false);
  Settle();
  EXPECT_TRUE(ReadCloud({"tickets"}).is_null());
  EXPECT_EQ(Prefs::GetInt("Ticket"), 0);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "gpsDirectionScript is not set"));
}

}  // namespace
}  // namespace morvelle

namespace morvelle::testing {
namespace {

// Answers each claim with the next of its answers, keeping the ids it was asked with.
class ScriptedChannel final : public ClaimChannel {
 public:
  explicit ScriptedChannel(std::vector<ClaimResult> results) : results_(std::move(results)) {}
  void Send(std::string, std::string claimId, Done done) override {
    ids.push_back(std::move(claimId));
    waiting_.push_back(std::move(done));
  }
  void Drain() override {
    for (Done& done : std::exchange(waiting_, {})) {
      const ClaimResult r = results_.at(next_++);
      done(ClaimAnswer{r, r == ClaimResult::Unanswered ? "the cloud is not answering" : ""});
    }
  }
  size_t Pending() const override { return waiting_.size(); }
  std::vector<std::string> ids;

 private:
  std::vector<ClaimResult> results_;
  size_t next_ = 0;
  std::vector<Done> waiting_;
};

// A claim the cloud does not answer tells the player so and claims nothing; the next tap asks
// with the same claim id, so a claim decided meanwhile is answered as it was decided.
TEST_F(ClaimsTest, AnUnansweredClaimSaysSoAndTheNextTapAsksWithTheSameId) {
  ScriptedChannel channel({ClaimResult::Unanswered, ClaimResult::Won});
  Claims::Install(&channel);
  struct Uninstall {
    ScriptedChannel* c;
    ~Uninstall() { Claims::Uninstall(c); }
  } uninstall{&channel};
  SetSwitch("position1", true);
  LoadHunt(Prize("Position1"));
  Settle();
  Touch("Position1");
  Settle();
  EXPECT_EQ(Prefs::GetInt("Ticket"), 0);
  EXPECT_FALSE(Active("Winner"));
  ASSERT_TRUE(Active("Status"));
  EXPECT_NE(Label("Status").find("not answering"), std::string::npos) << Label("Status");
  Touch("Position1");
  Settle();
  EXPECT_EQ(Prefs::GetInt("Ticket"), 1);
  EXPECT_TRUE(Active("Winner"));
  ASSERT_EQ(channel.ids.size(), 2u);
  EXPECT_EQ(channel.ids[0], channel.ids[1]);
}

}  // namespace
}  // namespace morvelle::testing
