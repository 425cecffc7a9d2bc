// The cloud tree as components use it, on the embedded backend in memory: values and their
// types, the player record, listeners, reads, compare-and-set, and bad input.
#include "platform/clouddb/database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "tests/support/error_log.h"

namespace morvelle {
namespace {

// Gives each test its own empty database in memory. Reads, writes and registrations are only
// queued when called and complete inside Drain(), so a test decides exactly when callbacks run.
class CloudTreeTest : public ::testing::Test {
 protected:
  DatabaseReference Users() const { return db->RootReference().Child("users"); }
  // The path tickets/position<k>/isActive is a whole document in the layout, so values set here
  // replace a document and not a member inside one.
  DatabaseReference IsActive(int k) const {
    return db->RootReference()
        .Child("tickets")
        .Child("position" + std::to_string(k))
        .Child("isActive");
  }
  /// The value at the reference once the read has completed.
  CloudValue Read(const DatabaseReference& ref) {
    // The drain also completes whatever was queued earlier, so a Read right after a SetValue
    // returns the new value, and listeners with pending changes are called on the way.
    DataRequest r = ref.GetValue();
    db->Drain();
    EXPECT_TRUE(r.IsCompleted());
    EXPECT_FALSE(r.IsFaulted()) << r.ErrorMessage();
    return r.Snapshot().Value();
  }
  /// Records what a listener is called with: JSON text, or "error: ...".
  ListenerId Record(const DatabaseReference& ref, std::vector<std::string>& calls,
                    const Object* owner = nullptr) {
    // The handler keeps a reference to `calls`, so the vector must stay alive for as long as the
    // database can still be drained with this listener registered. Passing an owner ties the
    // listener to that object's lifetime.
    return ref.AddValueChanged(
        [&calls](const ValueChangedEvent& e) {
          calls.push_back(e.error ? "error: " + e.error->message : ToJsonText(e.snapshot.Value()));
        },
        owner);
  }

  // Declared before the database and so destroyed after it, which keeps the capture in place while
  // the database closes.
  LogCapture log;
  std::unique_ptr<CloudDatabase> db = CloudDatabase::InMemory();
};

using Calls = std::vector<std::string>;

TEST_F(CloudTreeTest, ValuesKeepTheirJsonTypes) {
  // The boolean and the two spellings of its text sit side by side because mixing them up is the
  // likely mistake. The object lists "b" before "a" to show that members are not sorted.
  const CloudValue values[] = {true,   false, "True",
                               "true", 35,    -7,
                               12.5,   "",    CloudValue::parse(R"({"b":1,"a":[1,"x",null]})")};
  for (const CloudValue& v : values) {
    SCOPED_TRACE(ToJsonText(v));
    IsActive(1).SetValue(v);
    const CloudValue back = Read(IsActive(1));
    // The type is checked apart from the text, so a change of type fails with a clear message.
    EXPECT_EQ(back.type(), v.type());
    EXPECT_EQ(ToJsonText(back), ToJsonText(v));  // member order kept as written
  }
}

TEST_F(CloudTreeTest, CallbacksAndReadsHappenOnlyInTheDrain) {
  bool written = false;
  Calls calls;
  // Write, listener and read are queued in this order and handled in it. The listener therefore
  // starts from the written value and reports a single "true", with no "null" before it.
  IsActive(1).SetValue(true, [&](const Status& s) { written = s.ok(); });
  Record(IsActive(1), calls);
  DataRequest read = IsActive(1).GetValue();
  EXPECT_FALSE(written);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(read.IsCompleted());

  db->Drain();
  EXPECT_TRUE(written);
  EXPECT_EQ(calls, Calls{"true"});
  ASSERT_TRUE(read.IsCompleted());
  EXPECT_EQ(read.Snapshot().Value(), true);
  // The key of a snapshot is the last part of its path.
  EXPECT_EQ(read.Snapshot().Key(), "isActive");
}

TEST_F(CloudTreeTest, RegistrationReplacesTheRecordWholeAndAClaimChangesOnlyHasClaimed) {
  Users().Child("dev1").SetRawJsonValue(
      R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
  Users().Child("dev1").SetRawJsonValue(
      R"({"username":"max","email":"","gold":0,"hasClaimed":true})");
  // Both writes were still queued; the read drains them in order, so the later record is the one
  // that remains.
  EXPECT_EQ(ToJsonText(Read(Users().Child("dev1"))),
            R"({"username":"max","email":"","gold":0,"hasClaimed":true})");

  Users().Child("dev1").SetRawJsonValue(
      R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
  // This path leads inside the document users/dev1, so only that member changes and the rest of
  // the record keeps its values and order.
  Users().Child("dev1").Child("hasClaimed").SetValue(true);
  EXPECT_EQ(ToJsonText(Read(Users().Child("dev1"))),
            R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":true})");

  // A device that never registered gets a record holding only the claim.
  Users().Child("dev2").Child("hasClaimed").SetValue(true);
  EXPECT_EQ(ToJsonText(Read(Users().Child("dev2"))), R"({"hasClaimed":true})");
}

TEST_F(CloudTreeTest, SetRawJsonValueRefusesTextThatIsNotJson) {
  testing::ExpectErrorLog("not valid JSON");
  // Gives the refused write something to damage: the read below must still find this value.
  IsActive(1).SetValue("True");
  // Empty until the callback runs, so the test can tell a callback that never came from one that
  // reported a failure.
  std::optional<Status> outcome;
  IsActive(1).SetRawJsonValue(R"({"username":"secret-name",)",
                              [&](const Status& s) { outcome = s; });
  db->Drain();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok());
  EXPECT_EQ(Read(IsActive(1)), "True");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "not valid JSON"));
  // What the player typed stays out of the log.
  EXPECT_FALSE(log.Contains(LogLevel::Error, "secret-name"));
}

TEST_F(CloudTreeTest, ListenerReportsTheCurrentValueThenEveryChange) {
  Calls calls;
  Record(IsActive(1), calls);
  // Nothing is stored yet, and the listener is told so with a null. Draining after each step keeps
  // the changes apart, so each can be matched to its call.
  db->Drain();
  IsActive(1).SetValue(true);
  db->Drain();
  IsActive(1).SetValue("True");  // the same to a reader, a different value to the tree
  db->Drain();
  IsActive(1).SetValue("True");  // no change: no call
  db->Drain();
  IsActive(1).RemoveValue();
  db->Drain();
  // Five drains give four calls, since the repeated "True" changed nothing.
  EXPECT_EQ(calls, (Calls{"null", "true", "\"True\"", "null"}));

  // A second listener on the same path starts from the current value.
  IsActive(1).SetValue(false);
  Calls late;
  Record(IsActive(1), late);
  db->Drain();
  // The new listener gets the present value only; the earlier values of this path are not
  // replayed.
  EXPECT_EQ(late, Calls{"false"});
}

TEST_F(CloudTreeTest, ListenersSeeOnlyTheirOwnPartOfTheTree) {
  Calls claim, tickets;
  Record(Users().Child("dev1").Child("hasClaimed"), claim);
  Record(db->RootReference().Child("tickets"), tickets);
  db->Drain();
  Users().Child("dev1").SetRawJsonValue(
      R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})");
  db->Drain();
  Users().Child("dev1").Child("email").SetValue("new@x");  // a sibling: not reported
  IsActive(2).SetValue("False");
  db->Drain();
  IsActive(1).SetValue(true);
  db->Drain();
  // The claim listener sits inside the record, so writing the record as a whole reaches it with
  // false, while changing the email afterwards does not.
  EXPECT_EQ(claim, (Calls{"null", "false"}));
  // A listener above the documents receives everything below its path on each change, so the last
  // call still contains position2 although only position1 was written.
  EXPECT_EQ(tickets,
            (Calls{"null", R"({"position2":{"isActive":"False"}})",
                   R"({"position1":{"isActive":true},"position2":{"isActive":"False"}})"}));
}

TEST_F(CloudTreeTest, RemovedListenersGetNoFurtherCallsEvenForChangesAlreadyQueued) {
  Calls first, second;
  ListenerId a = Record(IsActive(1), first);
  // Declared ahead of the handler that captures it by reference and assigned just after. That
  // works because handlers run only in the drain, when the identifier is already known.
  ListenerId b;
  // The first listener removes the second while both have a change queued.
  IsActive(1).AddValueChanged([&](const ValueChangedEvent&) { IsActive(1).RemoveValueChanged(b); });
  b = Record(IsActive(1), second);
  // All three listeners have their first call queued. The first one records null, the next removes
  // `b`, and the call waiting for `b` is dropped, so `second` stays empty.
  db->Drain();
  IsActive(1).SetValue(true);
  // The write above has been queued but not drained, so this listener is gone before the change
  // could reach it.
  IsActive(1).RemoveValueChanged(a);
  db->Drain();
  EXPECT_EQ(first, Calls{"null"});
  EXPECT_TRUE(second.empty());
  IsActive(1).RemoveValueChanged(a);  // twice, and an unknown id: ignored
  IsActive(1).RemoveValueChanged(ListenerId{999});
}

TEST_F(CloudTreeTest, ListenerOfAnOwnerThatIsGoneIsNeitherCalledNorKept) {
  auto owner = std::make_shared<Object>();
  Calls calls;
  Record(IsActive(1), calls, owner.get());
  // Delivers the first call while the owner is alive, which accounts for the single "null"
  // expected below.
  db->Drain();
  owner.reset();
  IsActive(1).SetValue(true);
  db->Drain();
  EXPECT_EQ(calls, Calls{"null"});
  // The registration itself is dropped during the drain, not just skipped, so listeners of
  // unloaded components do not pile up.
  EXPECT_EQ(db->ListenerCount(), 0u);
}

TEST_F(CloudTreeTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
  testing::ExpectErrorLog("boom");
  Calls calls;
  // Registered before the recording listener on purpose: if the exception left the drain, the
  // second one would not be called.
  IsActive(1).AddValueChanged([](const ValueChangedEvent&) { throw std::runtime_error("boom"); });
  Record(IsActive(1), calls);
  db->Drain();
  EXPECT_EQ(calls, Calls{"null"});
  EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
}

TEST_F(CloudTreeTest, BadPathsFailWithAMessageAndWriteNothing) {
  // One message for each of the four bad requests below: a listener outside the known areas, a
  // read of the root, a write to "tickets" above its documents, and a write under an empty key.
  for (const char* error : {"is not an area of the tree", "the root of the tree cannot be used",
                            "is not written as a whole", "a key of the path is empty"}) {
    testing::ExpectErrorLog(error);
  }
  Calls listener;
  Record(db->RootReference().Child("scores"), listener);
  DataRequest read = db->RootReference().GetValue();
  std::optional<Status> above, empty;
  db->RootReference().Child("tickets").SetValue(true, [&](const Status& s) { above = s; });
  Users().Child("").SetValue(true, [&](const Status& s) { empty = s; });
  db->Drain();
  // A failed registration is reported through the listener's own handler, as one call carrying the
  // error.
  ASSERT_EQ(listener.size(), 1u);
  EXPECT_NE(listener[0].find("not an area"), std::string::npos) << listener[0];
  EXPECT_TRUE(read.IsFaulted());
  ASSERT_TRUE(above && empty);
  EXPECT_NE(above->error().find("not written as a whole"), std::string::npos) << above->error();
  EXPECT_NE(empty->error().find("empty"), std::string::npos) << empty->error();
  // The refused write to "tickets" must not have left anything behind. This read drains once more,
  // and another drain follows, so the failed listener has had two further chances to be called.
  EXPECT_TRUE(Read(db->RootReference().Child("tickets")).is_null());
  db->Drain();
  EXPECT_EQ(listener.size(), 1u);  // a failed listener is not called again
}

TEST_F(CloudTreeTest, OverlongValuesAreRefused) {
  testing::ExpectErrorLog("the value is too large");
  std::optional<Status> outcome;
  // The text alone is one byte over the limit, whatever the record around it adds.
  Users()
      .Child("dev1")
      .Child("username")
      .SetValue(std::string(kMaxCloudDocumentBytes + 1, 'x'),
                [&](const Status& s) { outcome = s; });
  db->Drain();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok());
  // The record did not exist before, and the refusal must not leave an empty one behind.
  EXPECT_TRUE(Read(Users().Child("dev1")).is_null());
}

TEST_F(CloudTreeTest, HostileKeysLandAsPlainData) {
  const std::string ids[] = {
      "dev2", "dev2/hasClaimed", "dev2.hasClaimed", "*", ">", "\"'; DROP", "..", "users", "=2E"};
  // Each identifier is stored as its own value. If "dev2/hasClaimed" reached into the record of
  // "dev2", or two identifiers shared a record, the count or one of the values below would be
  // wrong.
  for (const std::string& id : ids) Users().Child(id).Child("hasClaimed").SetValue(id);
  const CloudValue all = Read(Users());
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all.size(), std::size(ids));
  // The snapshot lists the identifiers as they were given, not in their escaped form.
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ToJsonText(all.at(id)), ToJsonText(CloudValue{{"hasClaimed", id}}));
  }
}

TEST_F(CloudTreeTest, ExactlyOneOfTwoRacingClaimsWins) {
  IsActive(2).SetValue("True");
  std::vector<CompareAndSetResult> results;
  const auto claim = [&] {
    IsActive(2).CompareAndSet("True", "False",
                              [&](const CompareAndSetResult& r) { results.push_back(r); });
  };
  // Both claims are queued before either runs. The first finds "True" and writes "False"; the
  // second then finds "False" where it expected "True" and changes nothing.
  claim();
  claim();
  db->Drain();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].committed);
  EXPECT_FALSE(results[1].committed);
  // Losing the race is a normal outcome: no error is set, and `current` tells the loser which
  // value it met.
  EXPECT_FALSE(results[1].error);
  EXPECT_EQ(results[1].current.Value(), "False");
  EXPECT_EQ(Read(IsActive(2)), "False");

  // Null expects nothing there.
  results.clear();
  IsActive(3).CompareAndSet(nullptr, true,
                            [&](const CompareAndSetResult& r) { results.push_back(r); });
  db->Drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].committed);
}

TEST(CloudDatabaseDefault, FallsBackToMemoryAndFollowsTheInstalledDatabase) {
  // Nothing is installed at this point, so this is the database in memory. Its address is kept to
  // recognise it again later.
  CloudDatabase& fallback = CloudDatabase::DefaultInstance();
  {
    auto db = CloudDatabase::InMemory();
    // Install receives a plain pointer and `db` remains the owner, so the end of this block
    // destroys the installed database.
    CloudDatabase::Install(db.get());
    EXPECT_EQ(&CloudDatabase::DefaultInstance(), db.get());
  }
  // Destroying the installed database returns to memory.
  EXPECT_EQ(&CloudDatabase::DefaultInstance(), &fallback);
  // A request that completes shows that the fallback still works after the switch back, beyond
  // having the same address.
  DataRequest r = fallback.RootReference().Child("tickets").GetValue();
  fallback.Drain();
  EXPECT_TRUE(r.IsCompleted());
}

TEST(CloudReferences, OutliveTheirDatabaseSafely) {
  testing::ExpectErrorLog("no open database");
  LogCapture log;
  DatabaseReference ref;
  ListenerId id;
  {
    auto db = CloudDatabase::InMemory();
    // Declared outside the block, so the reference and the listener identifier are still there
    // when the database is destroyed.
    ref = db->RootReference().Child("tickets").Child("position1").Child("isActive");
    id = ref.AddValueChanged([](const ValueChangedEvent&) {});
  }
  // Accepted without a crash although the listener went away with its database.
  ref.RemoveValueChanged(id);  // a component unloading after the database closed
  ref.SetValue(true);
  // There is no database left to drain, so the request has to be faulted as soon as it is
  // returned.
  DataRequest r = ref.GetValue();
  EXPECT_TRUE(r.IsFaulted());
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no open database"));
  // A reference that never belonged to a database fails in the same way.
  DatabaseReference none;
  EXPECT_TRUE(none.GetValue().IsFaulted());
}

}  // namespace
}  // namespace morvelle
