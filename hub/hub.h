// Registers the hub world's components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterHubComponents(ComponentRegistry& registry);

}  // namespace morvelle
