#include "platform/core/game_object.h"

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

Vec3 Transform::Position() const {
  return parent_ != nullptr ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vec3 world) {
  localPosition_ = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
}

Quat Transform::Rotation() const {
  return parent_ != nullptr ? (parent_->Rotation() * localRotation_).Normalized()
                            : localRotation_;
}

void Transform::SetRotation(Quat world) {
  localRotation_ = parent_ != nullptr ? (parent_->Rotation().Inverse() * world).Normalized()
                                      : world.Normalized();
}

Vec3 Transform::LossyScale() const {
  return parent_ != nullptr ? Scale(parent_->LossyScale(), localScale_) : localScale_;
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
    Log::Error("SetParent: \"" + owner_->Path() + "\" cannot become a child of its own descendant \"" +
               parent->gameObject().Path() + "\"");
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
    localScale_ = {safeDiv(scale.x, parentScale.x), safeDiv(scale.y, parentScale.y),
                   safeDiv(scale.z, parentScale.z)};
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
  components_.push_back(std::move(component));
  if (built_) scene_->OnAttached(c);
  return c;
}

}  // namespace morvelle
