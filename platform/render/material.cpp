/*
 * Keeps a material's colours, floats and texture offsets in maps keyed by property name, and
 * builds materials from scene JSON. A field that names a material is answered from the asset cache
 * first, then from the asset's description, which is built and stored so that later fields get the
 * same instance. The shader keywords at the end are a separate process-wide set, tied to no
 * material.
 */
#include "platform/render/material.h"

namespace morvelle {

Color Material::GetColor(std::string_view property) const {
  // A name that was never set reads white, and the lookup adds no entry for it.
  const auto it = colors_.find(property);
  return it == colors_.end() ? Color::White() : it->second;
}

void Material::SetColor(std::string_view property, Color c) { colors_[std::string(property)] = c; }

float Material::GetFloat(std::string_view property) const {
  const auto it = floats_.find(property);
  return it == floats_.end() ? 0.0f : it->second;
}

void Material::SetFloat(std::string_view property, float value) {
  // Set every frame by some scripts: an existing entry is found without
  // making a key.
  if (const auto it = floats_.find(property); it != floats_.end()) {
    it->second = value;
  } else {
    floats_.emplace(std::string(property), value);
  }
}

Vec2 Material::GetTextureOffset(std::string_view texture) const {
  const auto it = offsets_.find(texture);
  return it == offsets_.end() ? Vec2{} : it->second;
}

void Material::SetTextureOffset(std::string_view texture, Vec2 offset) {
  offsets_[std::string(texture)] = offset;
}

Result<MaterialRef> MaterialFromJson(const Json& j, std::string name) {
  if (!j.is_object()) return Error{"a material must be an object"};
  auto m = std::make_shared<Material>();
  m->name = std::move(name);
  // Colours read the same way as in component fields; they need no context.
  static const ComponentRegistry kNoTypes;
  LoadContext none(kNoTypes, nullptr, nullptr);
  // Members are applied as they are met, and the first bad one ends the load; the half-built
  // material goes with its last reference. "color" and a "_Color" entry under "colors" write the
  // same property, so the one visited later wins.
  for (const auto& [key, value] : j.items()) {
    if (key == "shader") {
      if (!value.is_string()) return Error{"\"shader\" must be a text"};
      m->shader = value.get<std::string>();
    } else if (key == "color") {
      Color c;
      if (Status s = FieldCodec<Color>::Load(c, value, none); !s)
        return Error{"color: " + s.error()};
      m->SetColor(c);
    } else if (key == "colors" || key == "floats" || key == "textures") {
      if (!value.is_object()) return Error{"\"" + key + "\" must map names to values"};
      for (const auto& [prop, v] : value.items()) {
        if (key == "floats") {
          // Checked before the conversion, because get<float>() throws on a value that is not a
          // number.
          if (!FitsFloat(v))
            return Error{"float \"" + prop + "\" must be a number within a float's range"};
          m->SetFloat(prop, v.get<float>());
        } else if (key == "colors") {
          Color c;
          if (Status s = FieldCodec<Color>::Load(c, v, none); !s) {
            return Error{"colour \"" + prop + "\": " + s.error()};
          }
          m->SetColor(prop, c);
        } else {
          if (!v.is_string()) return Error{"texture \"" + prop + "\" must be a text"};
          m->textures[prop] = v.get<std::string>();
        }
      }
    } else {
      // A misspelt member such as "colour" fails the load instead of being silently dropped.
      return Error{"unknown material member \"" + key + "\""};
    }
  }
  return m;
}

Status FieldCodec<MaterialRef>::Load(MaterialRef& out, const Json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return {};
  }
  if (j.is_object()) {
    // An inline material gets an empty name and never enters the cache, so two fields with
    // identical text hold two separate materials.
    Result<MaterialRef> m = MaterialFromJson(j, "");
    if (!m) return Error{m.error()};
    out = m.value();
    return {};
  }
  if (!j.is_string()) return detail::TypeError(j, "a material name or description");
  const std::string name = j.get<std::string>();
  if (ctx.assets != nullptr) {
    // A cached material is handed out as is, so a SetColor through one field shows in every other
    // field that names it.
    if (MaterialRef cached = ctx.assets->Cached<Material>("materials", name)) {
      out = cached;
      return {};
    }
    if (const Json* desc = ctx.assets->Find("materials", name)) {
      Result<MaterialRef> m = MaterialFromJson(*desc, name);
      if (!m) return Error{"material \"" + name + "\": " + m.error()};
      // Stored only once the build has succeeded; a bad description leaves nothing in the cache.
      ctx.assets->Store("materials", name, m.value());
      out = m.value();
      return {};
    }
  }
  // Reached both when the context has no assets and when the assets lack the name.
  return Error{"no material named \"" + name + "\" in the scene's assets"};
}

Json FieldCodec<MaterialRef>::Save(const MaterialRef& m) {
  // Null is written as JSON null, which Load reads back as an empty reference.
  if (!m) return nullptr;
  return m->name;
}

namespace Shader {
namespace {
std::set<std::string, std::less<>>& Keywords() {
  // Built on the first call, so keywords can be used even while other static objects are being
  // initialised.
  static std::set<std::string, std::less<>> keywords;
  return keywords;
}
}  // namespace

void EnableKeyword(std::string_view keyword) { Keywords().insert(std::string(keyword)); }
void DisableKeyword(std::string_view keyword) {
  if (auto it = Keywords().find(keyword); it != Keywords().end()) Keywords().erase(it);
}
bool IsKeywordEnabled(std::string_view keyword) { return Keywords().count(keyword) > 0; }
void ResetKeywords() { Keywords().clear(); }
}  // namespace Shader

}  // namespace morvelle
