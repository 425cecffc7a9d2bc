/*
 * Passes the registry to each ticket component's own Register; a new component of this kind needs
 * its call here.
 */
#include "tickets/tickets.h"

#include "platform/core/registry.h"
#include "tickets/claim_ticket.h"
#include "tickets/database_manager.h"
#include "tickets/gps_direction.h"

namespace morvelle {

void RegisterTicketsComponents(ComponentRegistry& registry) {
  GPSDirection::Register(registry);
  DatabaseManager::Register(registry);
  ClaimTicket::Register(registry);
}

}  // namespace morvelle
