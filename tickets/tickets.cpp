#include "tickets/tickets.h"

#include "platform/core/registry.h"
#include "tickets/claim_ticket.h"
#include "tickets/database_manager.h"
#include "tickets/gps_direction.h"

namespace morvelle {

void RegisterTicketsComponents(ComponentRegistry& registry) {
  registry.Register<GPSDirection>("GPSDirection")
      .Field("rotationSpeed", &GPSDirection::rotationSpeed)
      .Field("Position", &GPSDirection::Position)
      .Field("objectToRotate", &GPSDirection::objectToRotate)
      .Field("distanceStatus", &GPSDirection::distanceStatus)
      .Field("angleStatus", &GPSDirection::angleStatus)
      .Field("noMore", &GPSDirection::noMore)
      .Field("placement", &GPSDirection::placement);
  registry.Register<DatabaseManager>("DatabaseManager")
      .Field("Position", &DatabaseManager::Position)
      .Field("winnerPanel", &DatabaseManager::winnerPanel)
      .Field("gpsDirectionScript", &DatabaseManager::gpsDirectionScript)
      .Field("username", &DatabaseManager::username)
      .Field("claimStatus", &DatabaseManager::claimStatus)
      .Method("GetTicketsInfo", &DatabaseManager::GetTicketsInfo)
      .Method("UpdateClosestPositionInDatabase", &DatabaseManager::UpdateClosestPositionInDatabase)
      .Method("UpdateClaim", &DatabaseManager::UpdateClaim);
  registry.Register<ClaimTicket>("ClaimTicket")
      .Method("ListenForStateChanges", &ClaimTicket::ListenForStateChanges);
}

}  // namespace morvelle
