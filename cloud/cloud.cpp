/*
 * Passes one registry to six components in turn, so that scenes can refer to them and to the
 * fields and methods they expose.
 */
#include "cloud/cloud.h"

#include "cloud/data_bridge.h"
#include "cloud/logger.h"
#include "cloud/notif.h"
#include "cloud/shop_control_script.h"
#include "cloud/ui_manager.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterCloudComponents(ComponentRegistry& registry) {
  DataBridge::Register(registry);
  UIdataBase::Register(registry);
  Logger::Register(registry);
  UIManager::Register(registry);
  ShopControlScript::Register(registry);
  Notif::Register(registry);
}

}  // namespace morvelle
