// The component base class and its lifecycle contract.
//
// Lifecycle, enforced by the scene in one place (scene.cpp):
//   OnCreate   once, when the component's object is first active in the
//              hierarchy (at once for objects that are active when built).
//              Every field from scene or template data, references included,
//              is already applied when it runs.
//   OnEnable   after OnCreate, and whenever the component becomes enabled
//              while its object is active in the hierarchy.
//   Start      once, before the component's first physics or frame tick, in
//              the frame it became enabled (if enabled before the frame ticks;
//              else in the next frame); never for a component destroyed first.
//   PhysicsTick  every fixed physics step, before the physics world steps.
//   Tick       every frame, after the physics ticks.
//   LateTick   every frame, after routines, scheduled calls and animation.
//   OnDisable  when the component becomes disabled or its object inactive,
//              and before OnDestroy.
//   OnDestroy  once, when the object or the component is removed at the end
//              of the frame it was destroyed in, or when its scene unloads;
//              only for components that saw OnCreate.
// Within one phase components run in the order they were enabled. Ticks run
// only for enabled components of active objects. Event hooks (trigger,
// contact, pointer, animation move) are delivered by the physics, input and
// animation layers. An exception thrown by a hook is caught by the scene,
// logged as an error naming the object and the component, and the game goes on.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace morvelle {

class Collider;
struct Collision;
struct PointerEventData;
class Engine;
class GameObject;
class Scene;
class Transform;
struct Time;

/// Bits for the engine types that per-frame code looks up by type. A class
/// opts in by declaring `static constexpr uint32_t kTypeBit` and
/// `using TypeBitOwner = ItsOwnName;`, and by calling MarkType(kTypeBit) in
/// its constructor; classes derived from it carry the bit too. Then
/// GetComponent<It>() tests the bit instead of running a dynamic_cast. A
/// class that only inherits the declaration is looked up with dynamic_cast.
namespace type_bits {
inline constexpr uint32_t kCollider = 1u << 0;
inline constexpr uint32_t kBoxCollider = 1u << 1;
inline constexpr uint32_t kSphereCollider = 1u << 2;
inline constexpr uint32_t kCapsuleCollider = 1u << 3;
inline constexpr uint32_t kRigidbody = 1u << 4;
inline constexpr uint32_t kScreenRect = 1u << 5;
inline constexpr uint32_t kButton = 1u << 6;
inline constexpr uint32_t kToggle = 1u << 7;
inline constexpr uint32_t kCamera = 1u << 8;
inline constexpr uint32_t kAnimator = 1u << 9;
}  // namespace type_bits

/// The per-frame hooks a component takes part in. The scene lists a
/// component only in the phases whose hook its class overrides, and calls
/// OnAnimatorMove only where it is overridden, so a frame never calls an
/// empty hook. The set comes from the class when the
/// component is made by MakeComponent (AddComponent and the registry's
/// factories); a component made any other way takes part in all three.
namespace frame_hooks {
inline constexpr uint8_t kPhysicsTick = 1u << 0;
inline constexpr uint8_t kTick = 1u << 1;
inline constexpr uint8_t kLateTick = 1u << 2;
inline constexpr uint8_t kPhases = kPhysicsTick | kTick | kLateTick;
inline constexpr uint8_t kAnimatorMove = 1u << 3;
inline constexpr uint8_t kAll = kPhases | kAnimatorMove;
}  // namespace frame_hooks

/// The physics event hooks a component takes part in, worked out the same
/// way: event delivery skips a component whose class leaves that hook empty.
namespace event_hooks {
inline constexpr uint8_t kTriggerEnter = 1u << 0;
inline constexpr uint8_t kTriggerStay = 1u << 1;
inline constexpr uint8_t kTriggerExit = 1u << 2;
inline constexpr uint8_t kContactBegin = 1u << 3;
inline constexpr uint8_t kContactStay = 1u << 4;
inline constexpr uint8_t kAll =
    kTriggerEnter | kTriggerStay | kTriggerExit | kContactBegin | kContactStay;
}  // namespace event_hooks

/// True when T declares its own type bit (see type_bits).
template <class T>
concept HasOwnTypeBit = requires {
  { T::kTypeBit } -> std::convertible_to<uint32_t>;
  typename T::TypeBitOwner;
}
&&std::is_same_v<typename T::TypeBitOwner, T>;

class Component;

/// A new component of type T that knows which frame hooks T overrides.
template <class T, class... Args>
std::shared_ptr<T> MakeComponent(Args&&... args);

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  // --- Lifecycle hooks (see the contract above) ---
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // Defined out of line: the scene calls these only on classes that
  // override them, so the compiler need not guess at the empty ones.
  virtual void PhysicsTick();
  virtual void Tick();
  virtual void LateTick();
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // --- Event hooks ---
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}
  virtual void OnContactBegin(const Collision& /*contact*/) {}
  virtual void OnContactStay(const Collision& /*contact*/) {}
  virtual void OnPointerDown(const PointerEventData& /*event*/) {}
  virtual void OnPointerUp(const PointerEventData& /*event*/) {}
  /// After the object's animator has evaluated (the animation-move callback).
  virtual void OnAnimatorMove();

  // --- Where it lives ---
  GameObject& gameObject() const { return *object_; }
  Transform& transform() const;
  Scene& scene() const;
  Engine& engine() const;
  const Time& time() const;

  /// The registered type name ("LevelLoader"), or the C++ class name.
  std::string TypeName() const;
  /// "Path/To/Object (TypeName)", for log lines.
  std::string Describe() const;

  // --- Enabled flag ---
  bool enabled() const { return enabled_; }
  /// Runs OnEnable / OnDisable when the object is active in the hierarchy.
  void SetEnabled(bool value);
  /// Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const { return live_; }

  // --- Waiting routines ---
  /// Starts the routine on this component; it runs at once up to its first
  /// wait. Refused (with a warning) while the object is inactive.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  // --- Scheduled calls by name (operations registered for this type) ---
  /// Calls the named operation after `seconds` of game time.
  void Invoke(std::string_view name, double seconds);
  /// Calls it after `seconds`, then every `rate` seconds.
  void InvokeRepeating(std::string_view name, double seconds, double rate);
  /// Removes every pending call of that name.
  void CancelInvoke(std::string_view name);
  /// Removes every pending call of this component.
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

  // --- Look-ups, on the same scene ---
  template <class T>
  T* GetComponent() const;

  /// The type bits this component carries (see type_bits).
  uint32_t typeBits() const { return typeBits_; }
  /// The frame hooks this component takes part in (see frame_hooks).
  uint8_t frameHooks() const { return frameHooks_; }
  /// The physics event hooks this component takes part in (see event_hooks).
  uint8_t eventHooks() const { return eventHooks_; }

 protected:
  void MarkType(uint32_t bit) { typeBits_ |= bit; }

 private:
  friend class Scene;
  friend class GameObject;
  template <class T, class... Args>
  friend std::shared_ptr<T> MakeComponent(Args&&... args);

  GameObject* object_ = nullptr;
  bool enabled_ = true;      // the component's own flag
  bool created_ = false;     // OnCreate has run
  bool live_ = false;        // OnEnable has run, OnDisable not since
  bool started_ = false;     // Start has run
  bool destroying_ = false;  // Destroy requested
  bool destroyed_ = false;   // OnDestroy has run
  uint8_t frameHooks_ = frame_hooks::kAll;
  uint8_t eventHooks_ = event_hooks::kAll;
  uint32_t typeBits_ = 0;
  // Slot in each of the scene's phase lists this component is on, while live_.
  uint32_t phaseSlot_[3] = {0, 0, 0};
};

namespace component_internal {
// &T::Tick names Component::Tick, with that type, unless a class on the way
// to T overrides it. Anything else (an override, an overload set, a private
// override) counts as taking part.
template <class T>
concept InheritsPhysicsTick = requires {
  requires std::is_same_v<decltype(&T::PhysicsTick), void (Component::*)()>;
};
template <class T>
concept InheritsTick = requires {
  requires std::is_same_v<decltype(&T::Tick), void (Component::*)()>;
};
template <class T>
concept InheritsLateTick = requires {
  requires std::is_same_v<decltype(&T::LateTick), void (Component::*)()>;
};
template <class T>
concept InheritsAnimatorMove = requires {
  requires std::is_same_v<decltype(&T::OnAnimatorMove), void (Component::*)()>;
};
template <class T>
concept InheritsTriggerEnter = requires {
  requires std::is_same_v<decltype(&T::OnTriggerEnter), void (Component::*)(Collider&)>;
};
template <class T>
concept InheritsTriggerStay = requires {
  requires std::is_same_v<decltype(&T::OnTriggerStay), void (Component::*)(Collider&)>;
};
template <class T>
concept InheritsTriggerExit = requires {
  requires std::is_same_v<decltype(&T::OnTriggerExit), void (Component::*)(Collider&)>;
};
template <class T>
concept InheritsContactBegin = requires {
  requires std::is_same_v<decltype(&T::OnContactBegin), void (Component::*)(const Collision&)>;
};
template <class T>
concept InheritsContactStay = requires {
  requires std::is_same_v<decltype(&T::OnContactStay), void (Component::*)(const Collision&)>;
};
}  // namespace component_internal

/// The physics event hooks that T overrides (see event_hooks).
template <class T>
constexpr uint8_t EventHooksOf() {
  uint8_t hooks = 0;
  if constexpr (!component_internal::InheritsTriggerEnter<T>) hooks |= event_hooks::kTriggerEnter;
  if constexpr (!component_internal::InheritsTriggerStay<T>) hooks |= event_hooks::kTriggerStay;
  if constexpr (!component_internal::InheritsTriggerExit<T>) hooks |= event_hooks::kTriggerExit;
  if constexpr (!component_internal::InheritsContactBegin<T>) hooks |= event_hooks::kContactBegin;
  if constexpr (!component_internal::InheritsContactStay<T>) hooks |= event_hooks::kContactStay;
  return hooks;
}

/// The frame hooks that T overrides (see frame_hooks).
template <class T>
constexpr uint8_t FrameHooksOf() {
  uint8_t hooks = 0;
  if constexpr (!component_internal::InheritsPhysicsTick<T>) hooks |= frame_hooks::kPhysicsTick;
  if constexpr (!component_internal::InheritsTick<T>) hooks |= frame_hooks::kTick;
  if constexpr (!component_internal::InheritsLateTick<T>) hooks |= frame_hooks::kLateTick;
  if constexpr (!component_internal::InheritsAnimatorMove<T>) hooks |= frame_hooks::kAnimatorMove;
  return hooks;
}

template <class T, class... Args>
std::shared_ptr<T> MakeComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_shared<T>(std::forward<Args>(args)...);
  c->frameHooks_ = FrameHooksOf<T>();
  c->eventHooks_ = EventHooksOf<T>();
  return c;
}

/// T* if the component is a T, else null: a bit test for types with their
/// own type bit, a dynamic_cast for the rest.
template <class T>
T* ComponentCast(Component* c) {
  if constexpr (HasOwnTypeBit<T>) {
    return (c->typeBits() & T::kTypeBit) != 0 ? static_cast<T*>(c) : nullptr;
  } else {
    return dynamic_cast<T*>(c);
  }
}

}  // namespace morvelle
