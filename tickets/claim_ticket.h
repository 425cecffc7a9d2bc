// ClaimTicket: the touchable prize. It stands for the position its object's name gives
// ("Position" + K, K from 1 to the DatabaseManager's position count), shows and hides itself
// with that position's cloud switch, and claims that position's prize when touched. A prize
// placed by AR under another name takes the name of the position the direction finder leads
// to when it is made.
//
// Hooks: OnCreate, Start, OnPointerDown, OnDestroy. Needs: the scene's DatabaseManager (and
// its GPSDirection for a prize placed by AR).
#pragma once

#include <cstdint>

#include "platform/clouddb/database.h"
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class DatabaseManager;

class ClaimTicket : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<DatabaseManager> databaseManager;
  DatabaseReference positionRef;

  void OnCreate() override;
  void Start() override;
  void OnPointerDown(const PointerEventData& event) override;
  void OnDestroy() override;

  /// Adds HandleStateChanged as the listener of this position's switch, then reads them all.
  void ListenForStateChanges();
  /// The listener: shows or hides this object as the switch says.
  void HandleStateChanged(const ValueChangedEvent& args);
  /// A claim is on its way and not answered yet.
  bool claimPending() const { return pending_; }
  int32_t position() const { return positionIndex; }

 private:
  int32_t positionIndex = -1;  // -1: the name does not stand for a position
  ListenerId listener_;
  bool pending_ = false;
};

}  // namespace morvelle
