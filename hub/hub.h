// Registers the hub world's components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterHubComponents(ComponentRegistry& registry);
/// The dialogue system (called by RegisterHubComponents).
void RegisterDialogueComponents(ComponentRegistry& registry);
/// The orbit camera and the hub view components (called by RegisterHubComponents).
void RegisterViewComponents(ComponentRegistry& registry);

}  // namespace morvelle
