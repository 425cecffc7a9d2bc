/*
 * Turns the saved balances into text once, shortly after start, and copies those texts into labels
 * on every tick. The two components meet only through DataBridge::Instance, so the labels show
 * empty balances until the delayed read has run. A balance saved later does not reach these texts,
 * whereas the user name is read from Prefs afresh on each tick.
 */
#include "cloud/data_bridge.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"
#include "session/main_menu.h"
#include "session/prefs_keys.h"

namespace morvelle {

Ref<DataBridge> DataBridge::Instance;
Ref<UIdataBase> UIdataBase::Instance;

DataBridge::DataBridge() = default;

void DataBridge::OnCreate() {
  Instance = this;
  // The endpoint comes from the application settings of the running game.
  DATA_URL = engine().settings().cloudEndpoint;
}

void DataBridge::Start() { StartRoutine(ReadBalances()); }

Routine DataBridge::ReadBalances() {
  co_await WaitSeconds(0.5);
  coins = std::to_string(Prefs::GetInt(prefs_keys::kMoneyAmount));
  pgt = std::to_string(Prefs::GetInt(prefs_keys::kPigments));
  highscore = ScoreText(Prefs::GetFloat(prefs_keys::kHighscore));
  co_await WaitSeconds(0.5);
  co_await WaitSeconds(0.1);
}

void UIdataBase::OnCreate() { Instance = this; }

void UIdataBase::Tick() {
  if (Text* t = username.get()) t->text = Prefs::GetString(prefs_keys::kUsername);
  const DataBridge* bridge = DataBridge::Instance.get();
  // Without a bridge the balance labels keep the text they have; the user name above is already
  // set by then.
  if (bridge == nullptr) return;
  if (Text* t = coins.get()) t->text = bridge->coins;
  if (Text* t = pigments.get()) t->text = bridge->pgt;
  if (Text* t = highscore.get()) t->text = bridge->highscore;
}

void DataBridge::Register(ComponentRegistry& registry) {
  registry.Register<DataBridge>("DataBridge");
}

void UIdataBase::Register(ComponentRegistry& registry) {
  registry.Register<UIdataBase>("UIdataBase")
      .Field("username", &UIdataBase::username)
      .Field("coins", &UIdataBase::coins)
      .Field("pigments", &UIdataBase::pigments)
      .Field("highscore", &UIdataBase::highscore);
}

}  // namespace morvelle
