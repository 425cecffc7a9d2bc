// Registers the tunnel runner's components and its hold on the clock.
#pragma once

namespace morvelle {

class ComponentRegistry;
class Engine;

void RegisterRunnerComponents(ComponentRegistry& registry);

/// Slow motion changes the process-wide time scale and physics step, and a
/// restarted run keeps them; every scene load outside the tunnel puts both
/// back to normal, so no other scene runs slowed or with a short step.
void ResetTimeOutsideTheTunnel(Engine& engine);

}  // namespace morvelle
