// Registers the engine layer's own components (UI, animation, rendering,
// audio) with a registry.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterPlatformComponents(ComponentRegistry& registry);

}  // namespace morvelle
