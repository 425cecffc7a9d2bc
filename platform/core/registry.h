// The component registry: for every component type, a factory, its
// scene-configured fields and its operations callable by name (from buttons
// in scene data and from scheduled calls). The scene loader, scheduled calls
// and the developer inspector all use these tables. How each field type is
// read and written is in field_codecs.h, the calls a button makes in event.h;
// both come with this header.
//
//   registry.Register<LevelLoader>("LevelLoader")
//       .Field("Timer", &LevelLoader::Timer)
//       .Field("transition", &LevelLoader::transition)
//       .Method("LoadNextScene", &LevelLoader::LoadNextScene);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/field_codecs.h"
#include "platform/core/scene_data.h"

namespace morvelle {

struct FieldInfo {
  std::string name;
  std::function<Status(Component&, const Json&, LoadContext&)> load;
  std::function<Json(const Component&)> save;
};

struct MethodInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::function<void(Component&, const CallArg&)> call;
};

struct ComponentType {
  std::string name;
  std::type_index type;
  std::function<std::shared_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;

  const FieldInfo* FindField(std::string_view field) const;
  const MethodInfo* FindMethod(std::string_view method) const;
};

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(ComponentType& type) : type_(type) {}

  /// A scene-configured field stored in a member (of T or of a base of T).
  template <class F, class B>
  TypeBuilder& Field(std::string name, F B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    type_.fields.push_back(FieldInfo{std::move(name),
                                     [member](Component& c, const Json& j, LoadContext& ctx) {
                                       return FieldCodec<F>::Load(static_cast<T&>(c).*member, j,
                                                                  ctx);
                                     },
                                     [member](const Component& c) {
                                       return FieldCodec<F>::Save(static_cast<const T&>(c).*member);
                                     }});
    return *this;
  }

  /// A scene-configured field read and written through accessors (for a
  /// component that must learn of changes). The setter sees only a value that
  /// loaded whole.
  template <class F, class B>
  TypeBuilder& Field(std::string name, F (B::*get)() const, void (B::*set)(F)) {
    static_assert(std::is_base_of_v<B, T>);
    type_.fields.push_back(FieldInfo{std::move(name),
                                     [get, set](Component& c, const Json& j, LoadContext& ctx) {
                                       T& t = static_cast<T&>(c);
                                       F value = (t.*get)();
                                       Status s = FieldCodec<F>::Load(value, j, ctx);
                                       if (s) (t.*set)(value);
                                       return s;
                                     },
                                     [get](const Component& c) {
                                       return FieldCodec<F>::Save(
                                           (static_cast<const T&>(c).*get)());
                                     }});
    return *this;
  }

  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)()) {
    return Add(std::move(name), ArgKind::None,
               [m](Component& c, const CallArg&) { (static_cast<T&>(c).*m)(); });
  }
  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)(bool)) {
    return Add(std::move(name), ArgKind::Bool,
               [m](Component& c, const CallArg& a) { (static_cast<T&>(c).*m)(std::get<bool>(a)); });
  }
  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)(int)) {
    return Add(std::move(name), ArgKind::Int,
               [m](Component& c, const CallArg& a) { (static_cast<T&>(c).*m)(std::get<int>(a)); });
  }
  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)(float)) {
    return Add(std::move(name), ArgKind::Float, [m](Component& c, const CallArg& a) {
      (static_cast<T&>(c).*m)(std::get<float>(a));
    });
  }
  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)(std::string)) {
    return Add(std::move(name), ArgKind::String, [m](Component& c, const CallArg& a) {
      (static_cast<T&>(c).*m)(std::get<std::string>(a));
    });
  }
  template <class B>
  TypeBuilder& Method(std::string name, void (B::*m)(const std::string&)) {
    return Add(std::move(name), ArgKind::String, [m](Component& c, const CallArg& a) {
      (static_cast<T&>(c).*m)(std::get<std::string>(a));
    });
  }

 private:
  TypeBuilder& Add(std::string name, ArgKind kind,
                   std::function<void(Component&, const CallArg&)> call) {
    type_.methods.push_back(MethodInfo{std::move(name), kind, std::move(call)});
    return *this;
  }
  ComponentType& type_;
};

class ComponentRegistry {
 public:
  /// Registers T under `name`. Registering the same type again replaces its
  /// tables (so tests and tools can register freely).
  template <class T>
  TypeBuilder<T> Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>);
    ComponentType& type =
        Add(std::move(name), std::type_index(typeid(T)), [] { return MakeComponent<T>(); });
    return TypeBuilder<T>(type);
  }

  const ComponentType* Find(std::string_view name) const;
  const ComponentType* Find(std::type_index type) const;
  const ComponentType* TypeOf(const Component& component) const {
    return Find(std::type_index(typeid(component)));
  }
  std::vector<const ComponentType*> Types() const;

 private:
  ComponentType& Add(std::string name, std::type_index type,
                     std::function<std::shared_ptr<Component>()> create);
  std::vector<std::unique_ptr<ComponentType>> types_;
  std::unordered_map<std::type_index, ComponentType*> byType_;
};

/// Calls the named operation of a component with an argument of the kind it
/// takes; logs and returns false when the name or the argument does not fit.
bool CallMethod(Component& component, std::string_view method, const CallArg& arg);

}  // namespace morvelle
