// Registers the session and scene-flow components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterSessionComponents(ComponentRegistry& registry);

}  // namespace morvelle
