// Events: what a button click or a toggle change calls. A list of calls
// stored in scene data (an operation of a component on a target object, by
// name) plus listeners added by code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace morvelle {

/// The argument of an operation called by name: none, or one plain value.
using CallArg = std::variant<std::monostate, bool, int, float, std::string>;
enum class ArgKind { None, Bool, Int, Float, String };

std::string_view ArgKindName(ArgKind kind);

/// One call stored in scene data: an operation of the first component of a
/// type on a target object, with a fixed argument or none.
struct PersistentCall {
  Ref<GameObject> target;
  std::string component;
  std::string method;
  CallArg arg;
  bool hasArg = false;
};

/// A list of calls from scene data plus listeners added by code.
/// Invoke passes `dynamic` to calls that have no fixed argument of their own
/// (a toggle's new value, an input field's text).
class Event {
 public:
  using Listener = std::function<void(const CallArg&)>;

  void AddListener(Listener l) { listeners_.push_back(std::move(l)); }
  void AddListener(std::function<void()> l) {
    listeners_.push_back([l = std::move(l)](const CallArg&) { l(); });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  void Invoke(const CallArg& dynamic = {}) const;

  std::vector<PersistentCall> calls;

 private:
  std::vector<Listener> listeners_;
};

}  // namespace morvelle
