/*
 * Keeps the table of component types and runs their operations by name. Add files each type under
 * its std::type_index, and the Find overloads and TypeOf lead from a name, a type or a live
 * component to its entry. CallMethod follows that path, then has FitArg match the argument to the
 * kind the operation was registered with before making the call.
 */
#include "platform/core/registry.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace morvelle {

const FieldInfo* ComponentType::FindField(std::string_view field) const {
  for (const FieldInfo& f : fields) {
    if (f.name == field) return &f;
  }
  return nullptr;
}

const MethodInfo* ComponentType::FindMethod(std::string_view method) const {
  for (const MethodInfo& m : methods) {
    if (m.name == method) return &m;
  }
  return nullptr;
}

ComponentType& ComponentRegistry::Add(std::string name, std::type_index type,
                                      std::function<std::shared_ptr<Component>()> create) {
  // The entry is refilled in place, so pointers to it stay good, but pointers to its old FieldInfo
  // and MethodInfo entries do not.
  if (auto it = byType_.find(type); it != byType_.end()) {
    ComponentType& t = *it->second;
    t.name = std::move(name);
    t.create = std::move(create);
    t.fields.clear();
    t.methods.clear();
    return t;
  }
  // Held by unique_ptr so that growing the vector leaves each entry where it is; byType_ and the
  // TypeBuilder made by Register point at it.
  types_.push_back(std::make_unique<ComponentType>(
      ComponentType{std::move(name), type, std::move(create), {}, {}}));
  byType_.emplace(type, types_.back().get());
  return *types_.back();
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  for (const auto& t : types_) {
    if (t->name == name) return t.get();
  }
  return nullptr;
}

const ComponentType* ComponentRegistry::Find(std::type_index type) const {
  const auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<const ComponentType*> ComponentRegistry::Types() const {
  std::vector<const ComponentType*> out;
  for (const auto& t : types_) out.push_back(t.get());
  return out;
}

namespace {

// Fits an argument to the kind an operation takes; whole numbers pass as
// floats. Returns false when it cannot.
bool FitArg(const CallArg& given, ArgKind kind, CallArg& out) {
  switch (kind) {
    case ArgKind::None:
      // An operation without a parameter accepts whatever it is given and drops it.
      out = std::monostate{};
      return true;
    case ArgKind::Bool:
      if (!std::holds_alternative<bool>(given)) return false;
      out = given;
      return true;
    case ArgKind::Int:
      if (!std::holds_alternative<int>(given)) return false;
      out = given;
      return true;
    case ArgKind::Float:
      if (std::holds_alternative<float>(given)) {
        out = given;
        return true;
      }
      // An int 3 becomes 3.0f; a float for an Int operation is refused.
      if (std::holds_alternative<int>(given)) {
        out = static_cast<float>(std::get<int>(given));
        return true;
      }
      return false;
    case ArgKind::String:
      if (!std::holds_alternative<std::string>(given)) return false;
      out = given;
      return true;
  }
  return false;
}

}  // namespace

bool CallMethod(Component& component, std::string_view method, const CallArg& arg) {
  const ComponentType* type = component.engine().registry().TypeOf(component);
  const MethodInfo* m = type != nullptr ? type->FindMethod(method) : nullptr;
  if (m == nullptr) {
    Log::Error(component.Describe() + " has no operation \"" + std::string(method) + "\"");
    return false;
  }
  CallArg fitted;
  if (!FitArg(arg, m->arg, fitted)) {
    Log::Error(component.Describe() + ": operation \"" + std::string(method) + "\" takes " +
               std::string(ArgKindName(m->arg)));
    return false;
  }
  // `fitted` now holds the very alternative the registered lambda takes out with std::get, which
  // would throw on another.
  m->call(component, fitted);
  return true;
}

}  // namespace morvelle
