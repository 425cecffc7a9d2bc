/*
 * Connects a component to its scene and engine: routines, scheduled calls and changes of the
 * enabled flag are handed to the scene, which is reached through the owning object. Naming and
 * SetEnabled also work on a detached component; the routine, scheduling, engine and time calls
 * need an owner.
 */
#include "platform/core/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace morvelle {

void Component::PhysicsTick() {}
void Component::Tick() {}
void Component::LateTick() {}
void Component::OnAnimatorMove() {}

Engine& Component::engine() const { return object_->scene().engine(); }
const Time& Component::time() const { return engine().time(); }

// Prefers the registered name. Otherwise it demangles the C++ name and keeps what follows the last
// "::", so "morvelle::LevelLoader" gives "LevelLoader".
std::string Component::TypeName() const {
  if (object_ != nullptr) {
    if (const ComponentType* t = engine().registry().TypeOf(*this)) return t->name;
  }
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Component::Describe() const {
  return (object_ != nullptr ? object_->Path() : std::string("(detached)")) + " (" + TypeName() +
         ")";
}

void Component::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // Until the object is built just the flag changes, and the scene is not told.
  if (object_ != nullptr && object_->built_) scene().OnEnabledChanged(*this);
}

RoutineId Component::StartRoutine(Routine routine) {
  return scene().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineId id) { scene().StopRoutine(*this, id); }
void Component::StopAllRoutines() { scene().StopRoutines(*this); }

void Component::Invoke(std::string_view name, double seconds) {
  scene().Schedule(*this, name, seconds, 0.0);
}
void Component::InvokeRepeating(std::string_view name, double seconds, double rate) {
  if (rate <= 0.0) {
    Log::Warning(Describe() + ": InvokeRepeating(\"" + std::string(name) +
                 "\") needs a rate above 0; calling it once");
  }
  scene().Schedule(*this, name, seconds, rate);
}
void Component::CancelInvoke(std::string_view name) { scene().CancelScheduled(*this, name); }
// No name stands for all of this component's pending calls.
void Component::CancelInvoke() { scene().CancelScheduled(*this, std::nullopt); }
bool Component::IsInvoking(std::string_view name) const { return scene().IsScheduled(*this, name); }

}  // namespace morvelle
