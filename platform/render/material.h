// Materials and the global shader keywords: the render model that game code
// drives (colours, float properties, texture offsets) and the front end
// draws. A material named in the scene's assets is one shared instance for
// every renderer and component that names it:
//   "assets": {"materials": {"TunnelBend": {"shader": "Bending", "color": [1, 1, 1],
//              "floats": {"Vector1_2CDDF6AF": 0.33}, "textures": {"_BaseColorMap": "water"}}}}
// A field may also describe a material inline (an object), which makes one of its own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/core/registry.h"

namespace morvelle {

class Material {
 public:
  std::string name;
  /// "Standard" (lit), "Bending" (the tunnel's curving vertex shader), "Unlit".
  std::string shader = "Standard";

  /// "_Color" is the main colour; other names are free colour properties.
  Color GetColor(std::string_view property = "_Color") const;
  void SetColor(std::string_view property, Color c);
  void SetColor(Color c) { SetColor("_Color", c); }
  /// A missing property reads 0.
  float GetFloat(std::string_view property) const;
  void SetFloat(std::string_view property, float value);
  bool HasFloat(std::string_view property) const { return floats_.count(property) > 0; }
  Vec2 GetTextureOffset(std::string_view texture) const;
  void SetTextureOffset(std::string_view texture, Vec2 offset);
  /// Texture names by slot ("_BaseColorMap" → "water"), as scene data gives them.
  std::map<std::string, std::string, std::less<>> textures;

  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }

 private:
  std::map<std::string, Color, std::less<>> colors_{{"_Color", Color::White()}};
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vec2, std::less<>> offsets_;
};

using MaterialRef = std::shared_ptr<Material>;

/// Builds a material from its description; errors name the member.
Result<MaterialRef> MaterialFromJson(const Json& j, std::string name);

/// A material by asset name ("TunnelBend") or inline description.
template <>
struct FieldCodec<MaterialRef> {
  static Status Load(MaterialRef& out, const Json& j, LoadContext& ctx);
  static Json Save(const MaterialRef& m);
};

/// Keywords switched on for every shader (process-wide, like the shaders).
namespace Shader {
void EnableKeyword(std::string_view keyword);
void DisableKeyword(std::string_view keyword);
bool IsKeywordEnabled(std::string_view keyword);
/// Switches every keyword off (tests, a new game).
void ResetKeywords();
}  // namespace Shader

}  // namespace morvelle
