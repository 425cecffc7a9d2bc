// Scenes and templates as data: the parsed form of the JSON files under
// scenes/, and the context that resolves references while they are built.
//
// A scene file:
//   {"scene": "Morvelle_MainRoom",
//    "objects": [ <object>, ... ],
//    "templates": {"Coin": <object>, ...}}          (optional)
// A shared template file (scenes/templates/*.json):
//   {"template": "Coin", "object": <object>}
// An object:
//   {"name": "Portal", "tag": "Untagged", "layer": 0 or "UI", "active": true,
//    "position": [x,y,z], "rotation": [pitch,yaw,roll], "scale": [x,y,z],
//    "components": [{"type": "ChangeScene", "enabled": true, "toScene": "X"}],
//    "children": [ <object>, ... ]}
// Every key of a component besides "type" and "enabled" is a field of it.
// References: {"ref": "Canvas/Panel/Label"} names an object by its path from a
// root of the scene (inside a template: from the template's root, whose own
// name is the first segment); "./Child" and "../Sibling" are relative to the
// object carrying the component. A reference field typed as a component takes
// the first component of that type on the named object. {"template": "Coin"}
// names a template of the scene or a shared one. Named assets (materials,
// audio clips) sit under "assets" and are named by the fields that use them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/result.h"

namespace morvelle {

class GameObject;
class ComponentRegistry;

using Json = nlohmann::json;

struct ComponentDesc {
  std::string type;
  bool enabled = true;
  Json fields = Json::object();
};

struct ObjectDesc {
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  Vec3 position;
  Vec3 euler;
  Vec3 scale = Vec3::One();
  std::vector<ComponentDesc> components;
  std::vector<ObjectDesc> children;
};

/// A stored scene object that can be instantiated.
struct Template {
  std::string name;
  std::string file;  ///< where it was read, for error messages
  ObjectDesc root;
};
using TemplateRef = std::shared_ptr<const Template>;
using TemplateLibrary = std::map<std::string, TemplateRef, std::less<>>;

/// Named assets of a scene (materials, audio clips), written in the scene
/// file as {"assets": {"materials": {"Bend": {...}}, "audioClips": {...}}}.
/// The layer that knows a kind makes one shared instance of each on first
/// use; it lives as long as the scene.
class AssetStore {
 public:
  Json descriptions = Json::object();

  /// The description of a named asset, or null.
  const Json* Find(std::string_view kind, std::string_view name) const;
  template <class T>
  std::shared_ptr<T> Cached(std::string_view kind, std::string_view name) const {
    const auto it = cache_.find(Key(kind, name));
    return it == cache_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  void Store(std::string_view kind, std::string_view name, std::shared_ptr<void> asset) {
    cache_[Key(kind, name)] = std::move(asset);
  }

 private:
  static std::string Key(std::string_view kind, std::string_view name) {
    return std::string(kind) + "/" + std::string(name);
  }
  std::map<std::string, std::shared_ptr<void>> cache_;
};

struct SceneFile {
  std::string name;
  std::string file;
  std::vector<ObjectDesc> objects;
  TemplateLibrary templates;
  Json assets = Json::object();
};

/// Layer number of a name ("Default", "UI", ...) or of a number in 0..31.
Result<int> ParseLayer(const Json& value);
/// The 32 layer names; unnamed layers are "".
const std::vector<std::string>& LayerNames();
/// Layer number of a name, or -1.
int LayerFromName(std::string_view name);

/// Reads a scene file; errors name the file and, for malformed JSON, the line.
Result<SceneFile> ReadSceneFile(const std::string& path);
/// The same from the text of a scene file; `path` names it in errors.
Result<SceneFile> ParseSceneFile(std::string_view text, const std::string& path);
/// Reads a shared template file.
Result<TemplateRef> ReadTemplateFile(const std::string& path);
/// Parses one object description; `where` prefixes error messages.
Result<ObjectDesc> ParseObjectDesc(const Json& json, const std::string& where);

/// Refuses templates that instantiate themselves, directly or through others: a template whose
/// objects name (in any component field) a template that leads back to it. Names resolve as
/// at load time, the scene's templates before the shared ones. The error names the file and
/// the chain ("A -> B -> A").
Status CheckTemplateCycles(const TemplateLibrary& scene, const TemplateLibrary* shared);

/// Where a field being loaded sits, for error messages.
struct FieldLocation {
  std::string file;
  std::string object;     ///< object path
  std::string component;  ///< type name
  std::string field;

  std::string Format(std::string_view message) const;
};

/// Resolves references while a scene or a template instance is built.
/// Reference fields record fix-ups that run once every object of the build
/// exists.
class LoadContext {
 public:
  LoadContext(const ComponentRegistry& registry, const TemplateLibrary* sceneTemplates,
              const TemplateLibrary* sharedTemplates)
      : registry_(registry), sceneTemplates_(sceneTemplates), sharedTemplates_(sharedTemplates) {}

  const ComponentRegistry& registry() const { return registry_; }
  FieldLocation location;        ///< set by the loader before each field
  GameObject* origin = nullptr;  ///< object carrying the component being loaded
  AssetStore* assets = nullptr;  ///< the scene's named assets
  std::vector<GameObject*> roots;

  /// Object at `path` (see the file comment), or null.
  GameObject* Resolve(std::string_view path, GameObject* from) const;
  TemplateRef FindTemplate(std::string_view name) const;

  /// Adds a fix-up; it runs after the whole build and returns a message on failure.
  void Defer(std::function<Status()> fixup) { fixups_.push_back(std::move(fixup)); }
  /// Runs every fix-up; the first failure is returned (already formatted).
  Status RunFixups();

 private:
  const ComponentRegistry& registry_;
  const TemplateLibrary* sceneTemplates_;
  const TemplateLibrary* sharedTemplates_;
  std::vector<std::function<Status()>> fixups_;
};

}  // namespace morvelle
