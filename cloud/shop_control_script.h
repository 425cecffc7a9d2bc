// ShopControlScript: the shop. Coins buy one voucher per visit, which counts
// as a pigment; the shop keeps working copies of both balances and writes
// them back on a purchase, on leaving and (pigments only) on a reset.
//
// Hooks: OnCreate, Start, Tick. Needs: the two balance labels, the price
// label and the buy button.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class ShopControlScript : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  int32_t moneyAmount = 0;
  Ref<Text> moneyAmountText;
  Ref<Text> PGTAmountText;
  Ref<Text> voucherPrice;
  /// Price of one voucher in coins.
  int32_t voucher = 10;
  Ref<Button> buyButton;

  static Ref<ShopControlScript> Instance;

  void OnCreate() override;
  void Start() override;
  void Tick() override;

  void buyVoucher();
  void exitShop();
  void resetPlayerPrefs();

  int32_t pigments() const { return Pigment; }

 private:
  int32_t Pigment = 0;
};

}  // namespace morvelle
