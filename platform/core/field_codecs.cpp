/*
 * Reads and writes the scene fields that need more than a plain conversion: object references,
 * colours, templates and events. Plain values are stored at once, but an object reference is only
 * checked for its shape and then deferred through the LoadContext, which looks up the path later.
 * The field being filled and the context must therefore stay in place until the deferred steps
 * have run. Failures come back as error texts, to which the callers add where they happened.
 */
#include "platform/core/field_codecs.h"

#include <cstdlib>
#include <limits>

#include "platform/core/registry.h"

namespace morvelle {

namespace detail {

Status TypeError(const Json& j, std::string_view expected) {
  return Error{"expected " + std::string(expected) + ", found " + j.dump()};
}

// Needs room for n consecutive floats at out. The vector codecs pass the address of x, so they
// depend on y and z following it directly. The array length must match exactly.
Status ReadFloats(const Json& j, float* out, int n, std::string_view what) {
  if (!j.is_array() || j.size() != static_cast<size_t>(n)) return TypeError(j, what);
  for (int i = 0; i < n; ++i) {
    if (!FitsFloat(j[static_cast<size_t>(i)])) return TypeError(j, what);
    out[i] = j[static_cast<size_t>(i)].get<float>();
  }
  return {};
}

Status LoadObjectRef(const Json& j, LoadContext& ctx, std::function<Status(GameObject*)> assign) {
  if (j.is_null()) return assign(nullptr);
  if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string()) {
    return TypeError(j, "{\"ref\": \"path/to/object\"} or null");
  }
  const std::string path = j["ref"].get<std::string>();
  GameObject* origin = ctx.origin;
  // Origin and location are copied now, so the deferred step resolves the path and reports errors
  // for this field, whatever ctx holds by then.
  const FieldLocation where = ctx.location;
  ctx.Defer([&ctx, path, origin, where, assign = std::move(assign)]() -> Status {
    GameObject* target = ctx.Resolve(path, origin);
    if (target == nullptr) return Error{where.Format("no object at \"" + path + "\"")};
    Status s = assign(target);
    // By this time the Load call that queued the step has returned and can no longer add context
    // to the error, so the location is added here.
    if (!s) return Error{where.Format(s.error())};
    return {};
  });
  return {};
}

}  // namespace detail

Json FieldCodec<Ref<GameObject>>::Save(const Ref<GameObject>& r) {
  const GameObject* o = r.get();
  if (o == nullptr) return nullptr;
  return Json{{"ref", o->Path()}};
}

Status FieldCodec<Color>::Load(Color& out, const Json& j, LoadContext&) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    // The digits are checked first because strtol would stop at a bad character and return a value
    // without complaint.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#' ||
        s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
      return detail::TypeError(j, "\"#rrggbb\" or \"#rrggbbaa\"");
    }
    // Turns two hex digits at a position into 0..1. For "#ff8000", channel(3) reads "80", which is
    // 128, and gives 128 / 255, about 0.502.
    auto channel = [&s](size_t at) {
      return static_cast<float>(std::strtol(s.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
    };
    out = {channel(1), channel(3), channel(5), s.size() == 9 ? channel(7) : 1.0f};
    return {};
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha stays 1 when only three numbers are given. The numbers are stored as written, without
    // clamping to 0..1.
    float v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!FitsFloat(j[i])) return detail::TypeError(j, "[r, g, b] or [r, g, b, a]");
      v[i] = j[i].get<float>();
    }
    out = {v[0], v[1], v[2], v[3]};
    return {};
  }
  return detail::TypeError(j, "[r, g, b], [r, g, b, a] or \"#rrggbb\"");
}

Status FieldCodec<TemplateRef>::Load(TemplateRef& out, const Json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return {};
  }
  if (!j.is_object() || !j.contains("template") || !j["template"].is_string()) {
    return detail::TypeError(j, "{\"template\": \"Name\"} or null");
  }
  const std::string name = j["template"].get<std::string>();
  // Looked up at once, unlike an object reference, so the template must already be known to the
  // context when this field is read.
  out = ctx.FindTemplate(name);
  if (!out) return Error{"no template named \"" + name + "\""};
  return {};
}

Json FieldCodec<TemplateRef>::Save(const TemplateRef& t) {
  if (!t) return nullptr;
  return Json{{"template", t->name}};
}

namespace {

Result<CallArg> ArgFromJson(const Json& j, ArgKind kind) {
  switch (kind) {
    case ArgKind::None:
      return Error{"the operation takes no argument"};
    case ArgKind::Bool:
      if (j.is_boolean()) return CallArg{j.get<bool>()};
      break;
    case ArgKind::Int:
      // A JSON number above the int64_t range wraps when read as int64_t: 18446744073709551615
      // becomes -1 and would pass both limits. The separate unsigned comparison catches it.
      if (j.is_number_integer() && j.get<int64_t>() >= std::numeric_limits<int>::min() &&
          j.get<int64_t>() <= std::numeric_limits<int>::max() &&
          !(j.is_number_unsigned() &&
            j.get<uint64_t>() > uint64_t{std::numeric_limits<int>::max()})) {
        return CallArg{j.get<int>()};
      }
      break;
    case ArgKind::Float:
      if (FitsFloat(j)) return CallArg{j.get<float>()};
      break;
    case ArgKind::String:
      if (j.is_string()) return CallArg{j.get<std::string>()};
      break;
  }
  return Error{"the operation takes " + std::string(ArgKindName(kind)) + ", found " + j.dump()};
}

Json ArgToJson(const CallArg& a) {
  return std::visit(
      [](const auto& v) -> Json {
        // An empty argument has no JSON value of its own, so it needs a separate branch and
        // becomes null.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return v;
        }
      },
      a);
}

}  // namespace

Status FieldCodec<Event>::Load(Event& out, const Json& j, LoadContext& ctx) {
  if (!j.is_array()) return detail::TypeError(j, "a list of calls");
  out.calls.clear();
  // Sized once before the loop, because the deferred steps below keep references to the elements;
  // growing the list call by call could move them.
  out.calls.resize(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    const Json& c = j[i];
    const std::string item = "call " + std::to_string(i) + ": ";
    if (!c.is_object() || !c.contains("target") || !c["target"].is_string() ||
        !c.contains("component") || !c["component"].is_string() || !c.contains("method") ||
        !c["method"].is_string()) {
      return Error{item + "needs \"target\", \"component\" and \"method\""};
    }
    PersistentCall& call = out.calls[i];
    call.component = c["component"].get<std::string>();
    call.method = c["method"].get<std::string>();
    // Component type and operation are checked against the registry while loading, so a misspelt
    // name fails here and not when the event fires.
    const ComponentType* type = ctx.registry().Find(call.component);
    if (type == nullptr) return Error{item + "unknown component type \"" + call.component + "\""};
    const MethodInfo* method = type->FindMethod(call.method);
    if (method == nullptr) {
      return Error{item + call.component + " has no operation \"" + call.method + "\""};
    }
    // Without "arg", hasArg stays false and the call receives the value Invoke was given. The kind
    // the operation declares decides which JSON type is accepted.
    if (c.contains("arg")) {
      Result<CallArg> arg = ArgFromJson(c["arg"], method->arg);
      if (!arg) return Error{item + arg.error()};
      call.arg = arg.value();
      call.hasArg = true;
    }
    const std::string component = call.component;
    // Wraps the plain path in the form LoadObjectRef expects, to share its deferred lookup. Only
    // the object is resolved; Invoke looks for the component on it when the event fires.
    Status s = detail::LoadObjectRef(Json{{"ref", c["target"]}}, ctx,
                                     [&call, component](GameObject* o) -> Status {
                                       if (o == nullptr) return Error{"no target"};
                                       call.target = o;
                                       return {};
                                     });
    if (!s) return Error{item + s.error()};
  }
  return {};
}

Json FieldCodec<Event>::Save(const Event& e) {
  Json a = Json::array();
  for (const PersistentCall& c : e.calls) {
    Json call{{"target", c.target ? c.target->Path() : std::string()},
              {"component", c.component},
              {"method", c.method}};
    // The key is left out when there is no fixed argument. Writing null instead would not load
    // again, since ArgFromJson accepts null for no kind.
    if (c.hasArg) call["arg"] = ArgToJson(c.arg);
    a.push_back(std::move(call));
  }
  return a;
}

}  // namespace morvelle
