// Private to platform/core.
// Field codecs: how each type of scene-configured field is read from and
// written to scene data. Plain types, math types, enums, lists, references to
// objects and components, templates and events; a component may specialise
// FieldCodec for a type of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/core/json_file.h"
#include "platform/core/math.h"
#include "platform/core/result.h"
#include "platform/core/scene_data.h"

namespace morvelle {

/// How one field type is read from and written to scene data. Specialised
/// here for the plain types, math types, enums, lists, references and
/// templates; a component may specialise it for its own types.
template <class T, class Enable = void>
struct FieldCodec;

namespace detail {
Status TypeError(const Json& j, std::string_view expected);
Status ReadFloats(const Json& j, float* out, int n, std::string_view what);
}  // namespace detail

template <>
struct FieldCodec<bool> {
  static Status Load(bool& out, const Json& j, LoadContext&) {
    if (!j.is_boolean()) return detail::TypeError(j, "true or false");
    out = j.get<bool>();
    return {};
  }
  static Json Save(bool v) { return v; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Status Load(T& out, const Json& j, LoadContext&) {
    if (!j.is_number_integer()) return detail::TypeError(j, "a whole number");
    if (j.is_number_unsigned()) {
      const auto v = j.get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return Error{"number out of range"};
      out = static_cast<T>(v);
      return {};
    }
    const auto v = j.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
      return Error{"number out of range"};
    out = static_cast<T>(v);
    return {};
  }
  static Json Save(T v) { return v; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Status Load(T& out, const Json& j, LoadContext&) {
    if (!j.is_number()) return detail::TypeError(j, "a number");
    if (sizeof(T) < sizeof(double) && !FitsFloat(j)) return Error{"number out of range"};
    out = j.get<T>();
    return {};
  }
  static Json Save(T v) { return v; }
};

template <>
struct FieldCodec<std::string> {
  static Status Load(std::string& out, const Json& j, LoadContext&) {
    if (!j.is_string()) return detail::TypeError(j, "a text");
    out = j.get<std::string>();
    return {};
  }
  static Json Save(const std::string& v) { return v; }
};

template <>
struct FieldCodec<Vec2> {
  static Status Load(Vec2& out, const Json& j, LoadContext&) {
    return detail::ReadFloats(j, &out.x, 2, "[x, y]");
  }
  static Json Save(Vec2 v) { return Json::array({v.x, v.y}); }
};

template <>
struct FieldCodec<Vec3> {
  static Status Load(Vec3& out, const Json& j, LoadContext&) {
    return detail::ReadFloats(j, &out.x, 3, "[x, y, z]");
  }
  static Json Save(Vec3 v) { return Json::array({v.x, v.y, v.z}); }
};

/// Rotations are written as Euler angles [pitch, yaw, roll].
template <>
struct FieldCodec<Quat> {
  static Status Load(Quat& out, const Json& j, LoadContext&) {
    Vec3 e;
    Status s = detail::ReadFloats(j, &e.x, 3, "[pitch, yaw, roll]");
    if (s) out = Quat::Euler(e);
    return s;
  }
  static Json Save(const Quat& q) {
    const Vec3 e = q.EulerAngles();
    return Json::array({e.x, e.y, e.z});
  }
};

/// Colours as [r, g, b] or [r, g, b, a] in 0..1, or "#rrggbb" / "#rrggbbaa".
template <>
struct FieldCodec<Color> {
  static Status Load(Color& out, const Json& j, LoadContext&);
  static Json Save(const Color& c) { return Json::array({c.r, c.g, c.b, c.a}); }
};

/// Enums as their number.
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static Status Load(T& out, const Json& j, LoadContext& ctx) {
    std::underlying_type_t<T> v{};
    Status s = FieldCodec<std::underlying_type_t<T>>::Load(v, j, ctx);
    if (s) out = static_cast<T>(v);
    return s;
  }
  static Json Save(T v) { return static_cast<std::underlying_type_t<T>>(v); }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static Status Load(std::vector<T>& out, const Json& j, LoadContext& ctx) {
    if (!j.is_array()) return detail::TypeError(j, "a list");
    out.clear();
    out.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      Status s = FieldCodec<T>::Load(out[i], j[i], ctx);
      if (!s) return Error{"item " + std::to_string(i) + ": " + s.error()};
    }
    return {};
  }
  static Json Save(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& x : v) a.push_back(FieldCodec<T>::Save(x));
    return a;
  }
};

namespace detail {
/// Reads {"ref": "path"} (or null) and defers resolving it.
Status LoadObjectRef(const Json& j, LoadContext& ctx, std::function<Status(GameObject*)> assign);
std::string RefPathOf(const Object* target);
}  // namespace detail

template <>
struct FieldCodec<Ref<GameObject>> {
  static Status Load(Ref<GameObject>& out, const Json& j, LoadContext& ctx) {
    return detail::LoadObjectRef(j, ctx, [&out](GameObject* o) -> Status {
      out = o;
      return {};
    });
  }
  static Json Save(const Ref<GameObject>& r);
};

/// Component references: the first component of that type on the object.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static Status Load(Ref<T>& out, const Json& j, LoadContext& ctx) {
    return detail::LoadObjectRef(j, ctx, [&out](GameObject* o) -> Status {
      if (o == nullptr) {
        out = nullptr;
        return {};
      }
      T* c = o->GetComponent<T>();
      if (c == nullptr) return Error{"object \"" + o->Path() + "\" has no component of that type"};
      out = c;
      return {};
    });
  }
  static Json Save(const Ref<T>& r) {
    const T* c = r.get();
    if (c == nullptr) return nullptr;
    return Json{{"ref", c->gameObject().Path()}};
  }
};

template <>
struct FieldCodec<TemplateRef> {
  static Status Load(TemplateRef& out, const Json& j, LoadContext& ctx);
  static Json Save(const TemplateRef& t);
};

/// [{"target": "path", "component": "Type", "method": "Name", "arg": value}]
template <>
struct FieldCodec<Event> {
  static Status Load(Event& out, const Json& j, LoadContext& ctx);
  static Json Save(const Event& e);
};

}  // namespace morvelle
