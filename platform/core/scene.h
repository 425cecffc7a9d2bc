// The loaded scene: owns its objects, runs the lifecycle of their
// components, their waiting routines and scheduled calls, and carries out
// destroys at the end of the frame. One scene is loaded at a time; a load
// replaces it (see Engine).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/routine.h"
#include "platform/core/scene_data.h"

namespace morvelle {

class Engine;

/// The physics world of one scene, plugged in by the physics layer.
class ScenePhysics {
 public:
  virtual ~ScenePhysics() = default;
  /// Advances the world by one fixed step.
  virtual void Step(float stepSeconds) = 0;
  /// Delivers trigger and contact events found by the last step.
  virtual void DispatchEvents() = 0;
};

/// Something the scene evaluates after routines and scheduled calls, before
/// late ticks (animators). Registered while enabled.
class AnimationEvaluator {
 public:
  virtual ~AnimationEvaluator() = default;
  virtual void EvaluateAnimation(float deltaSeconds) = 0;
  /// The object whose components receive OnAnimatorMove afterwards.
  virtual GameObject& AnimatedObject() = 0;
};

class Scene {
 public:
  Scene(Engine& engine, std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  Engine& engine() const { return *engine_; }

  // --- Objects ---
  /// A new empty object, active, under `parent` (null: a root).
  GameObject& CreateObject(std::string name, Transform* parent = nullptr);
  /// Builds a template instance; its components see OnCreate / OnEnable now.
  /// Returns null (and logs why) if the template cannot be built.
  GameObject* Instantiate(const TemplateRef& what, Transform* parent = nullptr);
  GameObject* Instantiate(const TemplateRef& what, Vec3 position, Quat rotation,
                          Transform* parent = nullptr);
  /// Removes the object and its children at the end of this frame, or at the
  /// end of the first frame at least `delaySeconds` of game time from now.
  void Destroy(GameObject& object, double delaySeconds = 0.0);
  /// Removes one component at the end of this frame.
  void Destroy(Component& component);

  const std::vector<GameObject*>& Roots() const { return roots_; }
  /// Every object, parents before children, in hierarchy order.
  std::vector<GameObject*> AllObjects() const;
  /// Calls f for every object in hierarchy order, without building a list (per-frame work).
  template <class F>
  void ForEachObject(F&& f) const {
    for (GameObject* root : roots_) {
      if (!root->removed_) VisitSubtree(*root, f);
    }
  }
  size_t ObjectCount() const { return objects_.size(); }

  /// The first object in hierarchy order for which pred(object) holds, or
  /// null; the walk stops there and builds no list.
  template <class F>
  GameObject* FirstObject(F&& pred) const {
    for (GameObject* root : roots_) {
      if (root->removed_) continue;
      if (GameObject* o = FirstInSubtree(*root, pred)) return o;
    }
    return nullptr;
  }

  /// An active object by name, or by path ("Canvas/Panel/Label"). Null if none.
  /// By name: the first such object in hierarchy order; the look-up goes
  /// through an index of names, so it costs the same in a scene of any size
  /// unless several active objects share the name.
  GameObject* Find(std::string_view nameOrPath) const;
  /// Any object (active or not) at this path from a root.
  GameObject* FindByPath(std::string_view path) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindObjectsWithTag(std::string_view tag) const;
  /// First component of type T in hierarchy order; active objects only unless asked.
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    T* found = nullptr;
    FirstObject([&](GameObject& o) {
      if (!includeInactive && !o.activeInHierarchy()) return false;
      found = o.GetComponent<T>();
      return found != nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (GameObject* o : AllObjects()) {
      if (!includeInactive && !o->activeInHierarchy()) continue;
      for (T* c : o->GetComponents<T>()) out.push_back(c);
    }
    return out;
  }

  /// The live components (enabled, on active objects) that carry `typeBit`,
  /// in no particular order. Kept as they are enabled and disabled, for the
  /// types that per-frame code looks for across the scene (kIndexedTypeBits).
  const std::vector<Component*>& LiveWithTypeBit(uint32_t typeBit) const;
  /// True when `a` comes before `b` in hierarchy order (parents before
  /// children, siblings and roots in their order).
  bool Precedes(const GameObject& a, const GameObject& b) const;

  // --- Templates of this scene (and the shared ones, through the engine) ---
  TemplateRef FindTemplate(std::string_view name) const;
  /// The scene's named assets.
  AssetStore& assets() { return assets_; }

  // --- Physics and animation hooks ---
  ScenePhysics* physics() const { return physics_.get(); }
  void SetPhysics(std::unique_ptr<ScenePhysics> physics) { physics_ = std::move(physics); }
  void AddAnimationEvaluator(AnimationEvaluator* e);
  void RemoveAnimationEvaluator(AnimationEvaluator* e);

  // --- Frame phases, called by the engine in this order ---
  void RunStarts();
  void RunPhysicsTicks();
  void RunTicks();
  void RunRoutines();
  void RunScheduledCalls();
  void RunAnimation(float deltaSeconds);
  void RunLateTicks();
  /// Carries out the destroys that are due and tidies the phase lists.
  void EndFrame();

  /// Builds the scene's objects from its file; on failure nothing is left
  /// built and the message names file, object, component and field.
  Status Build(const SceneFile& file, const TemplateLibrary* shared);
  /// For checks of scene files: builds the file's objects, then each of its
  /// templates, with no hooks; hands every root to `visit` (with the
  /// template's name, or "" for an object of the scene) and discards them all.
  /// Fails as Build does.
  Status Inspect(
      const SceneFile& file, const TemplateLibrary* shared,
      const std::function<void(GameObject& root, const std::string& templateName)>& visit);
  /// Runs OnCreate / OnEnable for the built objects, in hierarchy order.
  void Awaken();
  /// Destroys every object (OnDisable, OnDestroy), as when the scene unloads.
  void Unload();

  /// Calls a hook of a component, catching and logging what it throws.
  template <class F>
  void SafeCall(Component& c, const char* hook, F&& f);

  // Used by GameObject and Component; not for game code.
  void OnActiveChanged(GameObject& object);
  void OnEnabledChanged(Component& component);
  void OnAttached(Component& component);
  RoutineId StartRoutine(Component& owner, Routine routine);
  void StopRoutine(Component& owner, RoutineId id);
  void StopRoutines(Component& owner);
  void Schedule(Component& owner, std::string_view name, double delay, double rate);
  void CancelScheduled(Component& owner, std::optional<std::string_view> name);
  bool IsScheduled(const Component& owner, std::string_view name) const;
  void Reparent(GameObject& object, Transform* newParent);
  void Rename(GameObject& object, std::string name);

 private:
  struct RoutineSlot {
    Routine::Handle handle;
    Component* owner;
    RoutineId id;
    bool running = false;
    bool stopped = false;
  };
  struct ScheduledCall {
    Component* owner;
    std::string name;
    double due;
    double rate;  // <= 0: once
    uint64_t seq;
    int64_t notBeforeFrame;  // scheduled by a call: waits for the next frame
  };
  struct PendingDestroy {
    GameObject* object;
    double due;
  };

  template <class F>
  static GameObject* FirstInSubtree(GameObject& o, F& pred) {
    if (pred(o)) return &o;
    const auto& children = o.transform().Children();
    for (size_t i = 0; i < children.size(); ++i) {
      if (GameObject* found = FirstInSubtree(children[i]->gameObject(), pred)) return found;
    }
    return nullptr;
  }
  template <class F>
  static void VisitSubtree(GameObject& o, F&& f) {
    f(o);
    const auto& children = o.transform().Children();
    for (size_t i = 0; i < children.size(); ++i) VisitSubtree(children[i]->gameObject(), f);
  }
  GameObject& NewObject(std::string name, Transform* parent);
  GameObject* BuildObject(const ObjectDesc& desc, Transform* parent, LoadContext& ctx,
                          Status& status);
  /// Builds a template's objects and resolves their references (no hooks yet).
  GameObject* BuildTemplate(const Template& t, Transform* parent, Status& status);
  GameObject* InstantiateAt(const TemplateRef& what, Transform* parent, const Vec3* position,
                            const Quat* rotation);
  void FinishBuild(GameObject& root);
  void Activate(GameObject& object);
  void Deactivate(GameObject& object);
  void EnableComponent(Component& c);
  void DisableComponent(Component& c);
  void DestroyNow(GameObject& object);
  void DestroyComponentNow(Component& c);
  void ForgetComponent(Component& c);
  void ResumeRoutine(RoutineSlot& slot);
  void DestroyRoutine(RoutineSlot& slot);
  void RemoveObjects();
  void Discard(GameObject& root);
  void IndexName(GameObject& object);
  void UnindexName(GameObject& object);
  void DropEmptyNames();
  bool Ready(const RoutineWait& wait) const;
  template <class F>
  void RunTickPass(int phase, const char* hook, F call);
  /// The stand-in for a component that left a phase list: started, its hooks empty.
  static Component& Hole();
  /// Takes the component off its phase lists (noting it when the running
  /// pass has called it already, if `notePass`).
  void Unlist(Component& c, bool notePass);

  Engine* engine_;
  std::string name_;
  /// Every object, in no particular order (each knows its slot): removal swaps
  /// with the last, so destroying costs the same however many objects there are.
  std::vector<std::shared_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  // Name -> the first of the objects of that name (see GameObject::nameHead_):
  // every object from its creation until it is freed, whether active,
  // reachable or being destroyed; Find filters. An entry whose objects have
  // all gone stays (null) for the next object of that name, so that spawning
  // and freeing the same template allocates nothing here; the empty ones are
  // dropped together once they are half the entries.
  // Not noexcept, so that the table keeps each entry's hash and a look-up
  // never hashes the names it passes.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, GameObject*, NameHash, std::equal_to<>> byName_;
  size_t emptyNames_ = 0;
  std::vector<GameObject*> removing_;  // marked removed, still in objects_
  size_t removedRootsListed_ = 0;      // removed objects still in roots_
  TemplateLibrary templates_;
  AssetStore assets_;
  const TemplateLibrary* shared_ = nullptr;

  // Enabled components of active objects, in enable order, one list per tick
  // phase (physics tick, tick, late tick) holding only those whose class has
  // that hook. A component that leaves leaves its slot to Hole() until
  // EndFrame, so that a pass calls every slot without asking.
  static constexpr int kPhases = 3;
  static constexpr int kNoPhase = -1;
  std::vector<Component*> phases_[kPhases];
  bool phaseHoles_[kPhases] = {false, false, false};
  std::vector<Component*> toStart_;  // live and not started yet
  // Components on the phase lists that have not started: while there are
  // none, a pass need not ask each one.
  size_t unstartedListed_ = 0;
  // Live components by type bit, for the bits in kIndexedTypeBits.
  static constexpr uint32_t kIndexedTypeBits = type_bits::kCamera;
  static constexpr int kTypeBitCount = 32;
  std::vector<Component*> liveByType_[kTypeBitCount];
  std::vector<std::unique_ptr<RoutineSlot>> routines_;
  std::vector<ScheduledCall> calls_;
  std::vector<PendingDestroy> destroyQueue_;
  std::vector<Component*> componentDestroyQueue_;
  std::vector<AnimationEvaluator*> animators_;
  std::unique_ptr<ScenePhysics> physics_;
  uint64_t nextRoutineId_ = 1;
  uint64_t nextCallSeq_ = 1;
  // The running tick pass (RunTickPass): its phase, the slot being called,
  // and the components called in it that left since (they may come back at its end).
  int passPhase_ = kNoPhase;
  size_t passPosition_ = 0;
  std::vector<Component*> passCalledThenLeft_;
  // While a pass runs over its list, components entering that phase wait here
  // (their slots numbered as if appended), so the list neither grows nor moves
  // under the loop; they join its end before the pass calls its latecomers.
  int deferPhase_ = kNoPhase;
  std::vector<Component*> passAppended_;
  bool removedObjects_ = false;
  bool runningCalls_ = false;  // inside RunScheduledCalls
  bool unloading_ = false;
};

void LogHookError(const Component& c, const char* hook, const char* what);

template <class F>
void Scene::SafeCall(Component& c, const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogHookError(c, hook, e.what());
  } catch (...) {
    LogHookError(c, hook, "unknown exception");
  }
}

}  // namespace morvelle
