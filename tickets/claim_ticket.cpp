/*
 * Binds an object to a position through its name, lets that position's switch show or hide it, and
 * turns a touch into a claim. OnCreate may rename the object, and Start then derives the index,
 * the reference and the listener from the final name. The DatabaseManager sends the claim and
 * records a win, while pending_ here holds back further touches until the answer comes.
 */
#include "tickets/claim_ticket.h"

#include <fmt/format.h>

#include "platform/clouddb/claims.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"
#include "tickets/database_manager.h"
#include "tickets/gps_direction.h"

namespace morvelle {
namespace {

// The index of "Position" + K with K from 1 to `count`; -1 otherwise.
int32_t PositionIndexOf(const std::string& name, int count) {
  // With three positions, "Position4" gives -1 although it is well formed, because 4 is above the
  // count.
  const std::optional<PositionKey> key = PositionKey::FromObjectName(name);
  return key && key->number() <= count ? static_cast<int32_t>(key->index()) : -1;
}

}  // namespace

void ClaimTicket::OnCreate() {
  databaseManager = scene().FindObjectOfType<DatabaseManager>(true);
  // A prize placed by AR stands for the position the player was led to.
  DatabaseManager* manager = databaseManager.get();
  // Only a name that stands for no position is replaced. If the finder has no target the name
  // stays, and Start reports it.
  if (manager != nullptr && PositionIndexOf(gameObject().name(), manager->PositionCount()) < 0) {
    if (const GPSDirection* gps = manager->gpsDirectionScript.get()) {
      const std::string target = gps->GetClosestTargetName();
      if (!target.empty()) gameObject().SetName(target);
    }
  }
}

void ClaimTicket::Start() {
  DatabaseManager* manager = databaseManager.get();
  if (manager == nullptr) {
    Log::Error(Describe() +
               ": there is no DatabaseManager in the scene; this prize cannot be claimed");
    return;
  }
  positionIndex = PositionIndexOf(gameObject().name(), manager->PositionCount());
  if (positionIndex < 0) {
    Log::Error(fmt::format(
        "{}: extracting the position index from the object's name failed (expected Position1 to "
        "Position{}); this prize watches and claims nothing",
        Describe(), manager->PositionCount()));
    return;
  }
  positionRef = manager->GetPositionReference(positionIndex);
  ListenForStateChanges();
}

void ClaimTicket::ListenForStateChanges() {
  listener_ =
      positionRef.Child("isActive")
          .AddValueChanged([this](const ValueChangedEvent& e) { HandleStateChanged(e); }, this);
  if (DatabaseManager* manager = databaseManager.get()) manager->GetTicketsInfo();
}

void ClaimTicket::HandleStateChanged(const ValueChangedEvent& args) {
  if (args.error) {
    Log::Error("Failed to sync position state: " + args.error->message);
    return;
  }
  // The listener stays while the object is hidden, so a switch turned on again shows it.
  const std::optional<bool> active = ReadSwitch(args.snapshot.Value());
  if (active) gameObject().SetActive(*active);
}

void ClaimTicket::OnPointerDown(const PointerEventData&) {
  // A win stores a nonzero ticket, so a device that has won ignores later touches on any prize.
  if (Prefs::GetInt(prefs_keys::kTicket) != 0) return;
  DatabaseManager* manager = databaseManager.get();
  if (manager == nullptr || positionIndex < 0) {
    Log::Warning(Describe() + ": this prize stands for no position; nothing claimed");
    return;
  }
  if (pending_ || !gameObject().activeInHierarchy()) return;
  // Only the answer clears this flag, and ClaimPosition gives no answer for an index out of range.
  // Start has already checked the index against the same count.
  pending_ = true;
  manager->ClaimPosition(
      positionIndex,
      [this](const ClaimAnswer& answer) {
        // Cleared for every result, so a claim that got no answer can be tried again with another
        // tap. After a win the stored ticket blocks touches instead.
        pending_ = false;
        if (DatabaseManager* m = databaseManager.get()) m->GetTicketsInfo();
        (void)answer;
      },
      this);
}

void ClaimTicket::OnDestroy() {
  // listener_ is unset when Start gave up early, and positionRef was then never assigned.
  if (listener_) positionRef.RemoveValueChanged(listener_);
}

void ClaimTicket::Register(ComponentRegistry& registry) {
  registry.Register<ClaimTicket>("ClaimTicket")
      .Method("ListenForStateChanges", &ClaimTicket::ListenForStateChanges);
}

}  // namespace morvelle
