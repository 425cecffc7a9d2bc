// What the game adds to the engine: its component types.
#pragma once

namespace morvelle {

class ComponentRegistry;

/// Registers every component type of the game (engine layer and subsystems).
void RegisterGameComponents(ComponentRegistry& registry);

}  // namespace morvelle
