// What the game adds to the engine: its component types.
#pragma once

namespace morvelle {

class ComponentRegistry;
class Engine;

/// Registers every component type of the game (engine layer and subsystems).
void RegisterGameComponents(ComponentRegistry& registry);

/// Makes an engine ready to run the game: its component types, pointer
/// event dispatch, the physics world of each scene and the per-frame drain
/// of the cloud's callbacks.
void SetUpGame(Engine& engine);

}  // namespace morvelle
