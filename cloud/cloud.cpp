#include "cloud/cloud.h"

#include "cloud/data_bridge.h"
#include "cloud/logger.h"
#include "cloud/notif.h"
#include "cloud/shop_control_script.h"
#include "cloud/ui_manager.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterCloudComponents(ComponentRegistry& registry) {
  registry.Register<DataBridge>("DataBridge");
  registry.Register<UIdataBase>("UIdataBase")
      .Field("username", &UIdataBase::username)
      .Field("coins", &UIdataBase::coins)
      .Field("pigments", &UIdataBase::pigments)
      .Field("highscore", &UIdataBase::highscore);
  registry.Register<Logger>("Logger")
      .Field("username", &Logger::username)
      .Field("email", &Logger::email)
      .Field("cloudStatus", &Logger::cloudStatus)
      .Method("CreateUser", &Logger::CreateUser);
  registry.Register<UIManager>("UIManager")
      .Field("welcome", &UIManager::welcome)
      .Field("login", &UIManager::login)
      .Field("register", &UIManager::register_)
      .Field("gameUI", &UIManager::gameUI)
      .Method("OnLog", &UIManager::OnLog)
      .Method("OnRegister", &UIManager::OnRegister)
      .Method("OnBack", &UIManager::OnBack)
      .Method("OnEnter", &UIManager::OnEnter);
  registry.Register<ShopControlScript>("ShopControlScript")
      .Field("moneyAmountText", &ShopControlScript::moneyAmountText)
      .Field("PGTAmountText", &ShopControlScript::PGTAmountText)
      .Field("voucherPrice", &ShopControlScript::voucherPrice)
      .Field("voucher", &ShopControlScript::voucher)
      .Field("buyButton", &ShopControlScript::buyButton)
      .Method("buyVoucher", &ShopControlScript::buyVoucher)
      .Method("exitShop", &ShopControlScript::exitShop)
      .Method("resetPlayerPrefs", &ShopControlScript::resetPlayerPrefs);
  registry.Register<Notif>("Notif");
}

}  // namespace morvelle
