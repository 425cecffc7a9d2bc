// Logger: the registration form. On start it sends a registered player (a
// stored "Username") straight to the hub; `CreateUser` writes the player
// record to the cloud under the device identifier, stores the name and the
// address, and enters the hub.
//
// Hooks: OnCreate, Start. Needs: the two input fields.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clouddb/database.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class Logger : public Component {
 public:
  Ref<InputField> username;
  Ref<InputField> email;

  void OnCreate() override;
  void Start() override;
  /// Registers the player and loads the hub.
  void CreateUser();

 private:
  int32_t Gold = 0;
  bool hasClaimed = false;
  std::string userID;
  DatabaseReference dbReference;
};

}  // namespace morvelle
