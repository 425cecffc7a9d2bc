// Logger: the registration form. On start it sends a registered player (a
// stored "Username") straight to the hub; `CreateUser` writes the player
// record to the cloud under the device identifier, stores the name and the
// address, and enters the hub.
//
// A record the cloud refuses (too large, refused by the server) is a failure:
// the form says so in `cloudStatus` and the player stays unregistered. When the
// server is online the form waits for its answer; offline, the write is kept and
// sent when the server returns, and the player goes on. `cloudStatus` also shows
// the cloud's state (connecting, online, unreachable).
//
// Hooks: OnCreate, Start, Tick. Needs: the two input fields; `cloudStatus` is optional.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clouddb/database.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

struct User;

class Logger : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<InputField> username;
  Ref<InputField> email;
  Ref<Text> cloudStatus;

  void OnCreate() override;
  void Start() override;
  void Tick() override;
  /// Registers the player and loads the hub (at once, or once the online cloud took the record).
  void CreateUser();

 private:
  void Register(const User& user);

  int32_t Gold = 0;
  bool hasClaimed = false;
  std::string userID;
  DatabaseReference dbReference;
  // The record waiting for the online cloud's answer; shared with the write's callback, which
  // may outlive the component.
  struct Pending;
  std::shared_ptr<Pending> pending_;
  std::string failure_;
};

}  // namespace morvelle
