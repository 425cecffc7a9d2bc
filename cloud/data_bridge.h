// DataBridge: prepares the balances as texts for display (coins, pigments,
// best score) half a second after start. UIdataBase: shows the user name and
// those texts in its labels, where the scene has them.
//
// Hooks: OnCreate, Start (DataBridge); OnCreate, Tick (UIdataBase).
// Needs: nothing; UIdataBase shows what a DataBridge prepared.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class DataBridge : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::string coins;
  std::string pgt;
  std::string highscore;

  static Ref<DataBridge> Instance;

  DataBridge();
  void OnCreate() override;
  void Start() override;

  const std::string& endpoint() const { return DATA_URL; }

 private:
  Routine ReadBalances();
  std::string DATA_URL;
};

class UIdataBase : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Text> username;
  Ref<Text> coins;
  Ref<Text> pigments;
  Ref<Text> highscore;

  static Ref<UIdataBase> Instance;

  void OnCreate() override;
  void Tick() override;
};

}  // namespace morvelle
