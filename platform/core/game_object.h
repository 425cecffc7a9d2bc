// Scene objects and their transforms.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace morvelle {

enum class Space { Self, World };

class Transform;

/// Told when a transform's world pose may have changed: its own position,
/// rotation or scale was set, its parent changed, or an ancestor moved; and
/// when its object's layer changed. The physics world listens on the objects
/// of its colliders and bodies this way instead of checking every one of them
/// every step.
///
/// Contract: a transform whose own values change always tells its listeners.
/// A descendant tells its listeners when it goes from up to date to stale, or
/// when its position becomes stale while only its turn was (see Transform); it
/// is up to date again once one of Position(), Rotation() or LossyScale() has
/// been read. So a listener that reads the pose whenever it handles a call is
/// told of every later move, and one that leaves a `TurnedInPlace` call unread
/// is still told of every later change of position or scale. Calls come
/// synchronously, from inside the setter, and must not change transforms.
class TransformListener {
 public:
  enum class Change : uint8_t {
    Any,            ///< position, rotation, scale, parent or layer may differ
    TurnedInPlace,  ///< its own rotation only: world position and scale are as they were
  };
  virtual void OnTransformChanged(Change change) = 0;

 protected:
  ~TransformListener() = default;
  /// Set while a `TurnedInPlace` call would do nothing: it is not made.
  bool ignoresTurnsInPlace_ = false;

 private:
  friend class Transform;
  TransformListener* nextListener_ = nullptr;
};

/// Position, rotation and scale of a scene object, relative to its parent.
/// Children are kept in order ("by index").
///
/// World values (Position, Rotation, LossyScale) are cached. Every change of
/// a transform's own values or of its parent marks it and its whole subtree
/// stale (a stale transform's descendants are always at least as stale, so
/// marking stops at one that already is); a stale transform recomputes its
/// world values from the parent chain on the next read, with the same
/// arithmetic as composing the chain by hand, so cached and uncached reads
/// agree to the bit. A move (a new local position) leaves the rotations and
/// scales of the subtree as they were, so after one only positions are
/// recomputed; a turn or scale of its own leaves its own position as it was. Reads of an up-to-date
/// transform cost nothing more than a load.
class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *owner_; }

  Vec3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p);
  Quat LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quat q);
  Vec3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec3 s);
  Vec3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 e);

  Vec3 Position() const {
    if (stale_) Refresh();
    return worldPosition_;
  }
  void SetPosition(Vec3 world);
  Quat Rotation() const {
    if (stale_) Refresh();
    return worldRotation_;
  }
  void SetRotation(Quat world);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 e) { SetRotation(Quat::Euler(e)); }
  void SetPositionAndRotation(Vec3 p, Quat q) {
    SetPosition(p);
    SetRotation(q);
  }
  /// Product of the scales up the parent chain.
  Vec3 LossyScale() const {
    if (stale_) Refresh();
    return lossyScale_;
  }

  Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
  Vec3 Right() const { return Rotation() * Vec3::Right(); }
  Vec3 Up() const { return Rotation() * Vec3::Up(); }
  /// Turns the object so that its forward is `dir`.
  void SetForward(Vec3 dir) { SetRotation(Quat::LookRotation(dir, Vec3::Up())); }

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const { return Rotation().Inverse() * world; }

  void Translate(Vec3 delta, Space space = Space::Self);
  void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
  void Rotate(Vec3 axis, float degrees, Space space = Space::Self);
  void RotateAround(Vec3 point, Vec3 axis, float degrees);
  void LookAt(Vec3 worldTarget, Vec3 worldUp = Vec3::Up());

  Transform* Parent() const { return parent_; }
  /// Moves this object under `parent` (null: to the scene root), at the end
  /// of the parent's children. With worldPositionStays the world pose is kept.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform& Root();
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& Children() const { return children_; }
  int SiblingIndex() const;
  /// Finds a descendant by a path of child names ("Panel/Button").
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& ancestor) const;

  /// Listeners (see TransformListener). A listener must be removed before it
  /// or this transform goes.
  void AddListener(TransformListener& listener);
  void RemoveListener(TransformListener& listener);

 private:
  friend class Scene;
  friend class GameObject;

  // What a stale transform must recompute: its position, its rotation and
  // scale, or both.
  static constexpr uint8_t kStalePosition = 1;
  static constexpr uint8_t kStaleTurn = 2;
  static constexpr uint8_t kStaleAll = 3;

  /// This transform's own values or its parent changed (`kind`: what of its
  /// world values that changes; the subtree below gets `childKind`, by
  /// default the same).
  void Changed(uint8_t kind = kStaleAll, uint8_t childKind = 0,
               TransformListener::Change change = TransformListener::Change::Any);
  /// This transform's own rotation changed.
  void Turned() { Changed(kStaleTurn, kStaleAll, TransformListener::Change::TurnedInPlace); }
  /// An ancestor changed.
  void MarkStale(uint8_t kind);
  void NotifyListeners(TransformListener::Change change = TransformListener::Change::Any);
  void Refresh() const;

  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vec3 localPosition_;
  Quat localRotation_;
  Vec3 localScale_ = Vec3::One();
  // The cache of world values, valid while stale_ is 0 (see kStalePosition).
  mutable uint8_t stale_ = kStaleAll;
  mutable Vec3 worldPosition_;
  mutable Quat worldRotation_;
  mutable Vec3 lossyScale_ = Vec3::One();
  TransformListener* listeners_ = nullptr;
};

/// An entity of the loaded scene. Made by the scene (scene data, templates,
/// `Scene::CreateObject`); owns its components.
class GameObject final : public Object {
 public:
  GameObject(Scene& scene, std::string name);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  /// Renaming keeps the scene's look-up by name current.
  void SetName(std::string name);
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  /// Tells the transform's listeners (the physics world re-files the object).
  void SetLayer(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  /// Activating runs OnCreate (first time) and OnEnable for the components of
  /// every object that becomes active in the hierarchy; deactivating runs
  /// OnDisable and stops their routines.
  void SetActive(bool value);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }
  /// "Root/Child/Grandchild".
  std::string Path() const;
  /// Destroy requested and not yet carried out.
  bool IsDestroying() const { return destroying_; }

  /// Adds a component; on an active object its OnCreate and OnEnable run now.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = MakeComponent<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  Component& Attach(std::shared_ptr<Component> component);

  /// First component of type T (or derived from it), or null.
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (auto* t = ComponentCast<T>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
      if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
    }
    return out;
  }
  /// First T on this object or a descendant (depth first).
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  /// First T on this object or an ancestor.
  template <class T>
  T* GetComponentInParent() const;

  const std::vector<std::shared_ptr<Component>>& Components() const { return components_; }
  /// The physics event hooks (see event_hooks) of every component it was
  /// given, those since removed included: an event whose bit is not here
  /// has no handler on this object.
  uint8_t eventHooks() const { return eventHooks_; }

 private:
  friend class Component;
  friend class Scene;
  friend class Transform;

  Scene* scene_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // set when the object joins the live scene
  bool built_ = false;              // false while the loader is still filling it in
  bool destroying_ = false;
  bool removed_ = false;    // destroyed; freed at the end of the frame
  size_t objectIndex_ = 0;  // slot in the scene's object list
  // The scene's objects of this name form a list (Scene::Find), from the
  // object's creation until it is freed; nameHead_ is the index's entry for
  // the name, holding the list's first object (null: not indexed).
  GameObject** nameHead_ = nullptr;
  GameObject* prevSameName_ = nullptr;
  GameObject* nextSameName_ = nullptr;
  Transform transform_;
  std::vector<std::shared_ptr<Component>> components_;
  uint8_t eventHooks_ = 0;
};

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (Transform* child : transform_.Children()) {
    if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = &transform_; t != nullptr; t = t->Parent()) {
    if (T* c = t->gameObject().GetComponent<T>()) return c;
  }
  return nullptr;
}

inline Transform& Component::transform() const { return object_->transform(); }
inline Scene& Component::scene() const { return object_->scene(); }

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

}  // namespace morvelle
