#include "platform/core/game_object.h"

#include <bit>
#include <cstdint>

#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace morvelle {

// --- Transform ---------------------------------------------------------------

Vec3 Transform::TransformPoint(Vec3 local) const {
  const Vec3 inParent = localPosition_ + localRotation_ * Scale(localScale_, local);
  return parent_ != nullptr ? parent_->TransformPoint(inParent) : inParent;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  const Vec3 inParent = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
  const Vec3 unrotated = localRotation_.Inverse() * (inParent - localPosition_);
  auto safeDiv = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
  return {safeDiv(unrotated.x, localScale_.x), safeDiv(unrotated.y, localScale_.y),
          safeDiv(unrotated.z, localScale_.z)};
}

namespace {

// Bitwise equality: a value set to what it already is changes nothing (and a
// NaN set again is no change either).
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool Same(Vec3 a, Vec3 b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }
bool Same(Quat a, Quat b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z) && Same(a.w, b.w);
}

}  // namespace

Transform::~Transform() {
  // Listeners leave before their transform; nothing may be called after this.
  listeners_ = nullptr;
}

void Transform::Refresh() const {
  if (parent_ == nullptr) {
    worldPosition_ = localPosition_;
    worldRotation_ = localRotation_;
    lossyScale_ = localScale_;
  } else {
    // The parent first, so that a fresh transform never has a stale ancestor.
    if (parent_->stale_) parent_->Refresh();
    // The position goes through each ancestor's own values in turn, exactly
    // as TransformPoint does, so the cache matches it to the bit.
    // After a move only, the rotation and scale are what they were; after a
    // turn of its own only, the position is.
    if (stale_ & kStalePosition) worldPosition_ = parent_->TransformPoint(localPosition_);
    if (stale_ & kStaleTurn) {
      worldRotation_ = (parent_->worldRotation_ * localRotation_).Normalized();
      lossyScale_ = Scale(parent_->lossyScale_, localScale_);
    }
  }
  stale_ = 0;
}

void Transform::NotifyListeners(TransformListener::Change change) {
  for (TransformListener* l = listeners_; l != nullptr; l = l->nextListener_) {
    if (change == TransformListener::Change::TurnedInPlace && l->ignoresTurnsInPlace_) continue;
    l->OnTransformChanged(change);
  }
}

void Transform::Changed(uint8_t kind, uint8_t childKind, TransformListener::Change change) {
  if (childKind == 0) childKind = kind;
  NotifyListeners(change);
  // The subtree is that stale already: a transform whose turn is stale had
  // its subtree marked wholly stale.
  if ((stale_ | kind) == stale_) return;
  stale_ |= kind;
  for (Transform* child : children_) child->MarkStale(childKind);
}

void Transform::MarkStale(uint8_t kind) {
  if ((stale_ | kind) == stale_) return;
  // A listener may have left a turn in place unread: a position going stale
  // on top of it is told too.
  const bool tell = stale_ == 0 || (kind & kStalePosition & ~stale_) != 0;
  stale_ |= kind;
  if (tell) NotifyListeners();
  for (Transform* child : children_) child->MarkStale(kind);
}

void Transform::AddListener(TransformListener& listener) {
  listener.nextListener_ = listeners_;
  listeners_ = &listener;
}

void Transform::RemoveListener(TransformListener& listener) {
  for (TransformListener** at = &listeners_; *at != nullptr; at = &(*at)->nextListener_) {
    if (*at == &listener) {
      *at = listener.nextListener_;
      listener.nextListener_ = nullptr;
      return;
    }
  }
}

void Transform::SetLocalPosition(Vec3 p) {
  if (Same(p, localPosition_)) return;
  localPosition_ = p;
  Changed(kStalePosition);
}

void Transform::SetLocalRotation(Quat q) {
  q = q.Normalized();
  if (Same(q, localRotation_)) return;
  localRotation_ = q;
  // Its own turn leaves its position as it was; the subtree moves and turns.
  Turned();
}

void Transform::SetLocalScale(Vec3 s) {
  if (Same(s, localScale_)) return;
  localScale_ = s;
  Changed(kStaleTurn, kStaleAll);
}

void Transform::SetLocalEulerAngles(Vec3 e) {
  const Quat q = Quat::Euler(e);
  if (Same(q, localRotation_)) return;
  localRotation_ = q;
  Turned();
}

void Transform::SetPosition(Vec3 world) {
  SetLocalPosition(parent_ != nullptr ? parent_->InverseTransformPoint(world) : world);
}

void Transform::SetRotation(Quat world) {
  // Normalized here; SetLocalRotation's normalizing again must not change it.
  const Quat q = parent_ != nullptr ? (parent_->Rotation().Inverse() * world).Normalized()
                                    : world.Normalized();
  if (Same(q, localRotation_)) return;
  localRotation_ = q;
  Turned();
}

void Transform::Translate(Vec3 delta, Space space) {
  SetPosition(Position() + (space == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
  const Quat q = Quat::Euler(eulerDegrees);
  if (space == Space::Self) {
    SetLocalRotation(localRotation_ * q);
  } else {
    SetRotation(q * Rotation());
  }
}

void Transform::Rotate(Vec3 axis, float degrees, Space space) {
  if (space == Space::Self) {
    SetLocalRotation(localRotation_ * Quat::AngleAxis(degrees, axis));
  } else {
    SetRotation(Quat::AngleAxis(degrees, axis) * Rotation());
  }
}

void Transform::RotateAround(Vec3 point, Vec3 axis, float degrees) {
  const Quat q = Quat::AngleAxis(degrees, axis);
  SetPosition(point + q * (Position() - point));
  SetRotation(q * Rotation());
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
  const Vec3 dir = worldTarget - Position();
  if (dir.SqrMagnitude() > 1e-12f) SetRotation(Quat::LookRotation(dir, worldUp));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // A removed object is freed at the end of this frame: it must not end up
  // linked into the live hierarchy, nor a live object under it.
  if (parent != nullptr && (owner_->removed_ || parent->owner_->removed_)) {
    const GameObject& gone = owner_->removed_ ? *owner_ : parent->gameObject();
    Log::Warning("SetParent: \"" + owner_->Path() + "\" cannot move under \"" +
                 parent->gameObject().Path() + "\": the destroyed object \"" + gone.Path() +
                 "\" is being removed");
    return;
  }
  if (parent != nullptr && (parent == this || parent->IsChildOf(*this))) {
    Log::Error("SetParent: \"" + owner_->Path() +
               "\" cannot become a child of its own descendant \"" + parent->gameObject().Path() +
               "\"");
    return;
  }
  const Vec3 position = Position();
  const Quat rotation = Rotation();
  const Vec3 scale = LossyScale();
  owner_->scene().Reparent(*owner_, parent);
  if (worldPositionStays) {
    SetPosition(position);
    SetRotation(rotation);
    const Vec3 parentScale = parent_ != nullptr ? parent_->LossyScale() : Vec3::One();
    auto safeDiv = [](float a, float b) { return b == 0.0f ? a : a / b; };
    SetLocalScale({safeDiv(scale.x, parentScale.x), safeDiv(scale.y, parentScale.y),
                   safeDiv(scale.z, parentScale.z)});
  }
}

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) {
    Log::Error("GetChild: \"" + owner_->Path() + "\" has no child " + std::to_string(index));
    return nullptr;
  }
  return children_[static_cast<size_t>(index)];
}

int Transform::SiblingIndex() const {
  if (parent_ == nullptr) {
    const auto& roots = owner_->scene().Roots();
    for (size_t i = 0; i < roots.size(); ++i) {
      if (roots[i] == owner_) return static_cast<int>(i);
    }
    return 0;
  }
  for (size_t i = 0; i < parent_->children_.size(); ++i) {
    if (parent_->children_[i] == this) return static_cast<int>(i);
  }
  return 0;
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const Transform* next = nullptr;
    for (const Transform* c : t->children_) {
      if (c->owner_->name() == segment) {
        next = c;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t != nullptr; t = t->parent_) {
    if (t == &ancestor) return true;
  }
  return false;
}

// --- GameObject --------------------------------------------------------------

GameObject::GameObject(Scene& scene, std::string name)
    : scene_(&scene), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

void GameObject::SetName(std::string name) {
  if (name != name_) scene_->Rename(*this, std::move(name));
}

void GameObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  transform_.NotifyListeners();
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  activeSelf_ = value;
  if (built_) scene_->OnActiveChanged(*this);
}

std::string GameObject::Path() const {
  std::string path = name_;
  for (const Transform* t = transform_.Parent(); t != nullptr; t = t->Parent()) {
    path = t->gameObject().name() + "/" + path;
  }
  return path;
}

Component& GameObject::Attach(std::shared_ptr<Component> component) {
  Component& c = *component;
  c.object_ = this;
  eventHooks_ |= c.eventHooks();
  components_.push_back(std::move(component));
  if (built_) scene_->OnAttached(c);
  return c;
}

}  // namespace morvelle
