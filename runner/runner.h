// Registers the tunnel runner's components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterRunnerComponents(ComponentRegistry& registry);

}  // namespace morvelle
