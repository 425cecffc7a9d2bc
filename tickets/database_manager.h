// DatabaseManager: the navigation scene's link to the ticket switches. It mirrors every
// position's cloud switch ("tickets"/"position"K/"isActive") onto its position object (shown
// while active, hidden while not), reads them once on request, records this device's claim
// (the player record's "hasClaimed", the prefs key "Ticket", the winner panel), and passes a
// prize object's claim to the claim service.
//
// Hooks: Start, OnDestroy; the GetTicket routines. Needs: the position objects (index i stands
// for position i + 1), the winner panel, the user name label, the GPSDirection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class GPSDirection;

class DatabaseManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  DatabaseReference dbReference;
  std::vector<Ref<GameObject>> Position;
  Ref<GameObject> winnerPanel;
  Ref<GPSDirection> gpsDirectionScript;
  Ref<Text> username;
  /// Tells the player how a claim went when it was not a win (scene data; optional).
  Ref<Text> claimStatus;

  void Start() override;
  void OnDestroy() override;

  /// "tickets" / "position"(positionIndex + 1).
  DatabaseReference GetPositionReference(int positionIndex) const;
  /// Reads every position's switch once and applies what it finds.
  void GetTicketsInfo();
  /// Reads the switch of position `positionIndex` + 1 once and hands its text to `onCallback`.
  Routine GetTicket(int positionIndex, std::function<void(std::string)> onCallback);
  /// Writes "True" or "False" to the switch of the position closest to the player. Only the
  /// claim service may change switches on the networked cloud, where this is refused.
  void UpdateClosestPositionInDatabase(bool newState);
  /// Records this device's claim: "hasClaimed" in the player record, "Ticket" = 1, the panel.
  void UpdateClaim(bool _hasClaimed);

  /// Claims the prize of position `positionIndex` + 1 for this device; `done` runs with the
  /// answer (after a win has been recorded by UpdateClaim). Refused at once for an index
  /// outside the position list.
  void ClaimPosition(int positionIndex, std::function<void(const ClaimAnswer&)> done,
                     const Object* owner);
  /// Number of positions; a claim object's name must fall in 1 to this.
  int PositionCount() const { return static_cast<int>(Position.size()); }

 private:
  void OnSwitch(size_t index, const ValueChangedEvent& event);
  void OnRead(size_t index, const std::string& text);
  void ShowStatus(const std::string& text);

  std::string userID;
  std::vector<ListenerId> listeners_;
  // Listener events seen per position: a one-shot read issued before an event must not
  // overwrite what that event said.
  std::vector<uint64_t> events_;
};

}  // namespace morvelle
