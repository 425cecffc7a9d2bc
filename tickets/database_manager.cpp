/*
 * Keeps the position objects in step with their cloud switches and turns the answer to a claim
 * into stored state and messages. Switch values arrive by two paths, the listeners added in Start
 * and the single reads of GetTicketsInfo, and events_ lets a read notice that a listener was
 * faster. A win goes from ClaimPosition to UpdateClaim, which stores the ticket that Start looks
 * for on a later run.
 */
#include "tickets/database_manager.h"

#include <fmt/format.h>

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/device/device_id.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"
#include "tickets/gps_direction.h"

namespace morvelle {

void DatabaseManager::Start() {
  userID = Device::UniqueIdentifier();
  // Set before the loop below, because GetPositionReference builds each path from it.
  dbReference = CloudDatabase::DefaultInstance().RootReference();
  if (Text* label = username.get()) label->text = Prefs::GetString(prefs_keys::kUsername);
  // Sized before any listener is added, because OnSwitch indexes it without a bounds check.
  events_.assign(Position.size(), 0);
  for (size_t i = 0; i < Position.size(); ++i) {
    listeners_.push_back(
        GetPositionReference(static_cast<int>(i))
            .Child("isActive")
            .AddValueChanged([this, i](const ValueChangedEvent& e) { OnSwitch(i, e); }, this));
  }
  // The ticket is kept in the preferences, so a win from an earlier run shows the panel again.
  if (Prefs::GetInt(prefs_keys::kTicket) == 1) {
    if (GameObject* panel = winnerPanel.get()) panel->SetActive(true);
  }
}

void DatabaseManager::OnDestroy() {
  for (ListenerId id : listeners_) dbReference.RemoveValueChanged(id);
  listeners_.clear();
}

DatabaseReference DatabaseManager::GetPositionReference(int positionIndex) const {
  // An index outside the positions still names a key (one the devices never see active).
  const std::optional<PositionKey> key = PositionKey::FromIndex(positionIndex);
  // Keys count from 1 and indexes from 0: where there is no PositionKey, index 7 becomes
  // "position8".
  return dbReference.Child("tickets").Child(key ? key->key()
                                                : fmt::format("position{}", positionIndex + 1));
}

void DatabaseManager::OnSwitch(size_t index, const ValueChangedEvent& event) {
  if (event.error) {
    Log::Error(event.error->message);
    return;
  }
  // Counted before the value is examined, so even an unreadable value makes reads already under
  // way stale. Errors are not counted, since they bring no newer value.
  ++events_[index];
  const std::optional<bool> active = ReadSwitch(event.snapshot.Value());
  if (!active) return;
  if (GameObject* p = Position[index].get()) p->SetActive(*active);
}

void DatabaseManager::GetTicketsInfo() {
  for (size_t i = 0; i < Position.size(); ++i) {
    // The reads run side by side and finish in any order, so each callback carries its own copy of
    // the index.
    StartRoutine(GetTicket(static_cast<int>(i), [this, i](std::string text) { OnRead(i, text); }));
  }
}

Routine DatabaseManager::GetTicket(int positionIndex, std::function<void(std::string)> onCallback) {
  const size_t index = static_cast<size_t>(positionIndex);
  // Taken before the request is issued. If the count is 4 here and an event raises it to 5 during
  // the wait, the read is dropped and the event's value stands.
  const uint64_t eventsBefore = index < events_.size() ? events_[index] : 0;
  DataRequest request = GetPositionReference(positionIndex).Child("isActive").GetValue();
  co_await request.WaitCompleted();
  // A failed read or a missing switch ends here without a callback, so the object stays as it was.
  if (request.IsFaulted() || !request.Snapshot().Exists()) co_return;
  // The listener heard a change after this read was issued: the read may hold the older value.
  if (index < events_.size() && events_[index] != eventsBefore) co_return;
  const std::optional<std::string> text = request.Snapshot().ValueText();
  if (text && onCallback) onCallback(*text);
}

void DatabaseManager::OnRead(size_t index, const std::string& text) {
  Log::Info(text);
  GameObject* p = index < Position.size() ? Position[index].get() : nullptr;
  // Both spellings count, as UpdateClosestPositionInDatabase writes the capitalised text. Any
  // other text is logged and changes nothing.
  if (text == "true" || text == "True") {
    if (p != nullptr) p->SetActive(true);
  } else if (text == "false" || text == "False") {
    if (p != nullptr) p->SetActive(false);
    Log::Info("DELETE");
  }
}

void DatabaseManager::UpdateClosestPositionInDatabase(bool newState) {
  const GPSDirection* gps = gpsDirectionScript.get();
  if (gps == nullptr) {
    Log::Error(Describe() + ": gpsDirectionScript is not set; nothing written");
    return;
  }
  std::string key = gps->GetClosestObjectName();
  if (key.empty()) {
    Log::Error(Describe() + ": there are no position objects; nothing written");
    return;
  }
  // Turns an object name into the form of a cloud key, "Position2" into "position2". The cast
  // matters because tolower is undefined for negative char values.
  key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  // Checked before the write, so that an object with some other name does not create a stray entry
  // under "tickets".
  if (!PositionKey::FromKey(key)) {
    Log::Error(
        fmt::format("{}: the closest position {:?} is not named Position and a number; "
                    "nothing written",
                    Describe(), key.substr(0, 64)));
    return;
  }
  dbReference.Child("tickets").Child(key).Child("isActive").SetValue(newState ? "True" : "False");
}

void DatabaseManager::UpdateClaim(bool _hasClaimed) {
  dbReference.Child("users").Child(userID).Child("hasClaimed").SetValue(_hasClaimed);
  Prefs::SetInt(prefs_keys::kTicket, 1);
  if (GameObject* panel = winnerPanel.get()) panel->SetActive(true);
}

void DatabaseManager::ClaimPosition(int positionIndex, std::function<void(const ClaimAnswer&)> done,
                                    const Object* owner) {
  // done is not called for a bad index, so a caller that waits for an answer must pass one in
  // range.
  if (positionIndex < 0 || positionIndex >= PositionCount()) {
    Log::Error(fmt::format("{}: there is no position {} to claim", Describe(), positionIndex + 1));
    return;
  }
  const std::string key = PositionKey::FromIndex(positionIndex)->key();
  std::weak_ptr<const Object> ownerToken;
  // A weak reference, so a waiting claim does not keep the owner alive. An empty token also counts
  // as expired, which is why the separate owned flag tells "no owner given" from "owner gone".
  if (owner != nullptr) ownerToken = owner->weak_from_this();
  // Tied to this manager, not to the prize object: a win is recorded even if the prize is
  // gone by the time the answer comes.
  Claims::Request(
      key,
      [this, key, ownerToken, owned = owner != nullptr,
       done = std::move(done)](const ClaimAnswer& answer) {
        DatabaseManager* manager = this;
        {
          switch (answer.result) {
            case ClaimResult::Won:
              Log::Info("Claimed the prize at " + key);
              // Runs before done, so the ticket is already stored when ClaimTicket clears its
              // pending flag, and no touch can slip in between.
              manager->UpdateClaim(true);
              break;
            case ClaimResult::Gone:
              Log::Info("The prize at " + key + " has already been claimed");
              manager->ShowStatus("Too late: someone else found this prize first.");
              break;
            case ClaimResult::Refused:
              Log::Warning("The claim of " + key + " was refused: " + answer.message);
              manager->ShowStatus("This prize cannot be claimed now.");
              break;
            // Like the other results without a win, this stores no ticket, so the player can claim
            // again.
            case ClaimResult::Unanswered:
              Log::Warning("The claim of " + key + " got no answer: " + answer.message);
              manager->ShowStatus(
                  "The prize service is not answering. Check your connection and tap the prize "
                  "again.");
              break;
          }
        }
        // The result is handled above in any case; only the owner's callback is skipped once the
        // owner is gone, since it may capture a pointer to it.
        if (done && !(owned && ownerToken.expired())) done(answer);
      },
      this);
}

void DatabaseManager::ShowStatus(const std::string& text) {
  if (Text* label = claimStatus.get()) {
    label->text = text;
    // The label's object may start inactive, so it is switched on once the text is in place. It
    // stays on after this call.
    label->gameObject().SetActive(true);
  }
}

void DatabaseManager::Register(ComponentRegistry& registry) {
  // Scene files set these fields by the quoted names, so renaming one means changing the scenes
  // too.
  registry.Register<DatabaseManager>("DatabaseManager")
      .Field("Position", &DatabaseManager::Position)
      .Field("winnerPanel", &DatabaseManager::winnerPanel)
      .Field("gpsDirectionScript", &DatabaseManager::gpsDirectionScript)
      .Field("username", &DatabaseManager::username)
      .Field("claimStatus", &DatabaseManager::claimStatus)
      .Method("GetTicketsInfo", &DatabaseManager::GetTicketsInfo)
      .Method("UpdateClosestPositionInDatabase", &DatabaseManager::UpdateClosestPositionInDatabase)
      .Method("UpdateClaim", &DatabaseManager::UpdateClaim);
}

}  // namespace morvelle
