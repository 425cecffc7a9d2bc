// Registers the ticket hunt's components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterTicketsComponents(ComponentRegistry& registry);

}  // namespace morvelle
