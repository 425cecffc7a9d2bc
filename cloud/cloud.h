// Registers the accounts and cloud components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterCloudComponents(ComponentRegistry& registry);

}  // namespace morvelle
