/*
 * Runs the shop on working copies of the coins and pigments, loaded from Prefs in Start. The
 * buttons' methods change the copies, and Tick redraws the labels from them, so no method has to
 * refresh the balances itself. Prefs changed elsewhere while the shop is open are not seen.
 */
#include "cloud/shop_control_script.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"

namespace morvelle {

Ref<ShopControlScript> ShopControlScript::Instance;

void ShopControlScript::OnCreate() { Instance = this; }

void ShopControlScript::Start() {
  moneyAmount = Prefs::GetInt(prefs_keys::kMoneyAmount);
  Pigment = Prefs::GetInt(prefs_keys::kPigments);
}

void ShopControlScript::Tick() {
  if (Text* t = moneyAmountText.get()) t->text = "Coins: " + std::to_string(moneyAmount);
  if (Text* t = PGTAmountText.get()) t->text = "Pigments: " + std::to_string(Pigment);
  // The price itself is enough: at a price of 10, 10 coins enable the button and 9 do not.
  if (Button* b = buyButton.get()) b->interactable = moneyAmount >= voucher;
}

// Expects moneyAmount to cover the price, which Tick ensures by disabling the button. With 25
// coins and a price of 10 it saves 15 coins and one more pigment, then hides the button.
void ShopControlScript::buyVoucher() {
  moneyAmount -= voucher;
  Prefs::SetInt(prefs_keys::kMoneyAmount, moneyAmount);
  Pigment += 1;
  Prefs::SetInt(prefs_keys::kPigments, Pigment);
  if (Button* b = buyButton.get()) b->gameObject().SetActive(false);
}

void ShopControlScript::exitShop() {
  Prefs::SetInt(prefs_keys::kMoneyAmount, moneyAmount);
  engine().LoadScene(kMainRoomScene);
}

void ShopControlScript::resetPlayerPrefs() {
  moneyAmount = 0;
  // Brings back the button that buyVoucher hid; with no coins, Tick keeps it disabled at any price
  // above zero.
  if (Button* b = buyButton.get()) b->gameObject().SetActive(true);
  if (Text* t = voucherPrice.get()) t->text = "Voucher: 10$";
  Prefs::SetInt(prefs_keys::kPigments, 0);
}

void ShopControlScript::Register(ComponentRegistry& registry) {
  registry.Register<ShopControlScript>("ShopControlScript")
      .Field("moneyAmountText", &ShopControlScript::moneyAmountText)
      .Field("PGTAmountText", &ShopControlScript::PGTAmountText)
      .Field("voucherPrice", &ShopControlScript::voucherPrice)
      .Field("voucher", &ShopControlScript::voucher)
      .Field("buyButton", &ShopControlScript::buyButton)
      .Method("buyVoucher", &ShopControlScript::buyVoucher)
      .Method("exitShop", &ShopControlScript::exitShop)
      .Method("resetPlayerPrefs", &ShopControlScript::resetPlayerPrefs);
}

}  // namespace morvelle
