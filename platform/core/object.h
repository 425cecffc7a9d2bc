// Base of everything the scene owns, and weak handles to it.
//
// Scene objects own their components and the scene owns its objects; every
// other reference (process-wide `Instance` fields, references set in scene
// data, found objects, routines' captures) is a `Ref`, which reads as empty
// once its target is gone instead of dangling.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace morvelle {

/// Anything a `Ref` can point at. Always owned through a shared_ptr made with
/// std::make_shared, so a weak token can be taken from it.
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
};

/// A weak handle. `get()` is null once the target has been removed (for a
/// destroyed object: at the end of the frame it was destroyed in; for a scene
/// load: when the old scene is unloaded). Cheap to copy and to test.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}             // NOLINT: implicit like a pointer
  Ref(T* target) { Reset(target); }  // NOLINT: implicit like a pointer
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : token_(other.token()), ptr_(other.get()) {}  // NOLINT

  T* get() const { return token_.expired() ? nullptr : ptr_; }
  T* operator->() const {
    T* p = get();
    assert(p && "dereferencing an empty Ref");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }

  void Reset(T* target = nullptr) {
    ptr_ = target;
    token_.reset();
    if (target != nullptr) token_ = static_cast<const Object*>(target)->weak_from_this();
  }

  const std::weak_ptr<const Object>& token() const { return token_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::weak_ptr<const Object> token_;
  T* ptr_ = nullptr;
};

}  // namespace morvelle
