/*
 * Builds the scenes of a folder in an engine of its own and gathers the mistakes found as lines of
 * text. CheckScenes fills the catalog, then for each scene checks the audio clips straight from
 * the file's JSON and passes the root objects that Inspect hands over to a Checker, which walks
 * down their children. Shared templates take the same walk at the end. One report is passed along
 * by reference, and a scene that fails to read or build adds a line without ending the run; only a
 * folder that cannot be added does that.
 */
#include "app/scene_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "app/game.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_bounds.h"
#include "platform/render/renderers.h"
#include "platform/ui/ui.h"
#include "session/portals.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

namespace fs = std::filesystem;

// Operations that load the scene named by their argument, when a button,
// toggle or text field calls them.
constexpr std::array<std::string_view, 3> kSceneLoadingMethods = {"ChangeScene", "LoadNextScene",
                                                                  "TransitionOut"};
// The scenes the code loads by name.
constexpr std::array<const char*, 5> kCodeScenes = {kStartupScene, kMainRoomScene, kTunnelScene,
                                                    kNavigationScene, kWebviewScene};

// Allows a fixed tolerance plus a tenth of the larger magnitude. For 2 and 1.85 the relative part
// alone is 0.2, more than the difference of 0.15, so they agree. The fixed part matters near zero,
// as with centres, where a tenth of the value is almost nothing.
bool Agree(float a, float b) {
  return std::fabs(a - b) <= kBoundsTolerance + 0.1f * std::max(std::fabs(a), std::fabs(b));
}

std::string Size(Vec3 v) { return fmt::format("{:g} × {:g} × {:g}", v.x, v.y, v.z); }

// Any axis other than 0 or 1 reads z, so callers keep to 0 to 2.
float Axis(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

Vec3 Abs3(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

class Checker {
 public:
  // Keeps references only, so the catalog and the report must outlive the checker.
  Checker(const SceneCatalog& catalog, SceneCheckReport& report)
      : catalog_(catalog), report_(report) {}

  // Visits a parent before its children, so problems are listed in the order of the hierarchy.
  void Object(GameObject& o, const std::string& where) {
    Bounds(o, where);
    SceneNames(o, where);
    for (Transform* child : o.transform().Children()) Object(child->gameObject(), where);
  }

 private:
  void Problem(const std::string& where, const GameObject& o, const std::string& message) {
    report_.problems.push_back(fmt::format("{}: {}: {}", where, o.Path(), message));
  }

  // Compares the first renderer's mesh with each box, sphere and capsule on the same object. Only
  // the object's own scale is applied; rotation and the parents' scale play no part.
  void Bounds(GameObject& o, const std::string& where) {
    const std::vector<MeshRenderer*> renderers = o.GetComponents<MeshRenderer>();
    // Each renderer's mesh name is checked, though only the first one's bounds are used below.
    for (const MeshRenderer* r : renderers) {
      if (!BoundsOfMesh(r->mesh)) {
        Problem(where, o, fmt::format("the renderer names the unknown mesh \"{}\"", r->mesh));
      }
    }
    if (renderers.empty()) return;
    const std::optional<MeshBounds> mesh = BoundsOfMesh(renderers.front()->mesh);
    // The loop above has already reported the unknown mesh, and without its bounds there is
    // nothing to compare.
    if (!mesh) return;
    const Vec3 scale = o.transform().LocalScale();
    // Sizes take the scale's magnitude, centres its sign too: a scale of -2 turns a size of 1 into
    // 2 but moves a centre from 0.5 to -1.
    const Vec3 s = Abs3(scale);
    const Vec3 meshSize = Mul(mesh->size, s);
    const Vec3 meshCenter = Mul(mesh->center, scale);
    const std::string meshName = renderers.front()->mesh;
    const auto mismatch = [&](std::string_view collider, const std::string& detail) {
      Problem(where, o,
              fmt::format("the {} mesh is drawn {} but its {} is {} (sizes go on the "
                          "transform's scale, colliders keep their mesh's size)",
                          meshName, Size(meshSize), collider, detail));
    };
    for (const Collider* c : o.GetComponents<Collider>()) {
      switch (c->kind()) {
        case ColliderKind::Box: {
          const auto& box = static_cast<const BoxCollider&>(*c);
          const Vec3 size = Mul(Abs3(box.size()), s), center = Mul(box.center(), scale);
          bool ok = true;
          for (int a = 0; a < 3; ++a) {
            ok = ok && Agree(Axis(meshSize, a), Axis(size, a)) &&
                 Agree(Axis(meshCenter, a), Axis(center, a));
          }
          if (!ok) {
            // The centre is added to the message only when it is not at the origin.
            mismatch("BoxCollider",
                     center == Vec3{} ? Size(size) : Size(size) + " around " + Size(center));
          }
          break;
        }
        case ColliderKind::Sphere: {
          const auto& sphere = static_cast<const SphereCollider&>(*c);
          // A sphere stays round, growing with the largest scale axis: radius 0.5 at scale (1, 2,
          // 1) is 2 across. That is held against the mesh's largest side.
          const float diameter = 2.0f * std::fabs(sphere.radius()) * std::max({s.x, s.y, s.z});
          const float largest = std::max({meshSize.x, meshSize.y, meshSize.z});
          const Vec3 center = Mul(sphere.center(), scale);
          bool ok = Agree(largest, diameter);
          for (int a = 0; a < 3; ++a) ok = ok && Agree(Axis(meshCenter, a), Axis(center, a));
          if (!ok) mismatch("SphereCollider", fmt::format("{:g} across", diameter));
          break;
        }
        case ColliderKind::Capsule: {
          const auto& capsule = static_cast<const CapsuleCollider&>(*c);
          // A direction outside 0 to 2 is read as the nearest axis, which keeps the choices below
          // in range.
          const int axis = std::clamp(capsule.direction(), 0, 2);
          // The radius follows the larger scale of the two axes across the capsule, not the one
          // along it.
          const float radial = axis == 0   ? std::max(s.y, s.z)
                               : axis == 1 ? std::max(s.x, s.z)
                                           : std::max(s.x, s.y);
          // A capsule is never shorter than its two round ends: height 1 with radius 0.75 at scale
          // 1 is 1.5 long.
          const float length = std::max(std::fabs(capsule.height()) * Axis(s, axis),
                                        2.0f * std::fabs(capsule.radius()) * radial);
          const float center = Axis(Mul(capsule.center(), scale), axis);
          // Only the length and the centre along the capsule's own axis are compared.
          if (!Agree(Axis(meshSize, axis), length) || !Agree(Axis(meshCenter, axis), center)) {
            mismatch("CapsuleCollider", fmt::format("{:g} long", length));
          }
          break;
        }
        case ColliderKind::Mesh:
        case ColliderKind::None:
          break;
      }
    }
  }

  void SceneName(const std::string& name, const std::string& where, const GameObject& o,
                 const std::string& what) {
    if (!catalog_.Has(name)) {
      Problem(where, o,
              fmt::format("{} names the scene \"{}\", which is not a scene file", what, name));
    }
  }

  // Looks through an event's stored calls for those that load a scene, and checks the name each
  // one passes.
  void Calls(const Event& event, const std::string& where, const GameObject& o,
             const std::string& what) {
    for (const PersistentCall& call : event.calls) {
      if (std::find(kSceneLoadingMethods.begin(), kSceneLoadingMethods.end(), call.method) ==
          kSceneLoadingMethods.end()) {
        continue;
      }
      // A call whose argument is not a string gives null here and is passed over.
      if (const auto* name = std::get_if<std::string>(&call.arg)) {
        SceneName(*name, where, o, fmt::format("{} ({})", what, call.method));
      }
    }
  }

  void SceneNames(GameObject& o, const std::string& where) {
    for (const ChangeScene* portal : o.GetComponents<ChangeScene>()) {
      SceneName(portal->toScene, where, o, "the ChangeScene portal");
    }
    for (const Button* b : o.GetComponents<Button>()) Calls(b->onClick, where, o, "the button");
    for (const Toggle* t : o.GetComponents<Toggle>()) {
      Calls(t->onValueChanged, where, o, "the toggle");
    }
    // An input field has two events, and either may hold a call that loads a scene.
    for (const InputField* f : o.GetComponents<InputField>()) {
      Calls(f->onValueChanged, where, o, "the input field");
      Calls(f->onEndEdit, where, o, "the input field");
    }
  }

  const SceneCatalog& catalog_;
  SceneCheckReport& report_;
};

// Works on the file's JSON, so clips are checked whether or not an object uses them. A scene
// without an audioClips object has nothing to check.
void CheckClips(const SceneFile& file, const std::vector<fs::path>& soundDirs,
                SceneCheckReport& report) {
  const auto assets = file.assets.find("audioClips");
  if (assets == file.assets.end() || !assets->is_object()) return;
  for (const auto& [name, clip] : assets->items()) {
    const auto f = clip.find("file");
    // The order matters: the iterator is tested before it is used, and the type before get, which
    // throws on anything but a string. A clip that is not an object also ends here, since find on
    // it returns end().
    if (f == clip.end() || !f->is_string() || f->get<std::string>().empty()) {
      report.problems.push_back(
          fmt::format("{}: audio clip \"{}\" names no \"file\"", file.file, name));
      continue;
    }
    const fs::path relative = f->get<std::string>();
    std::error_code ec;
    bool found = false;
    std::string dirs;
    // Runs on after a hit, because dirs lists the folders for the message; found only stops
    // further lookups.
    for (const fs::path& dir : soundDirs) {
      // Joining an absolute path would discard dir, so such a path counts as not found in any
      // folder. Passing ec keeps a failed lookup from throwing.
      found = found || (!relative.is_absolute() && fs::is_regular_file(dir / relative, ec));
      dirs += (dirs.empty() ? "" : ", ") + dir.string();
    }
    if (!found) {
      report.problems.push_back(
          fmt::format("{}: audio clip \"{}\": its file \"{}\" is in none of the sound folders ({})",
                      file.file, name, relative.string(), dirs));
    }
  }
}

}  // namespace

SceneCheckReport CheckScenes(const fs::path& scenesDir, const std::vector<fs::path>& soundDirs) {
  SceneCheckReport report;
  Engine engine;
  RegisterGameComponents(engine.registry());
  SceneCatalog& catalog = engine.catalog();
  // Stops here because, with no folder read, each scene the code loads would be reported missing
  // as well.
  if (Status s = catalog.AddDirectory(scenesDir); !s) {
    report.problems.push_back(s.error());
    return report;
  }
  // A file the game skips is a scene or template the player never gets.
  for (const std::string& skipped : catalog.skipped()) report.problems.push_back(skipped);
  // These names stand in the code and not in a portal or event, so the Checker's walk would not
  // reveal that one is missing.
  for (const char* name : kCodeScenes) {
    if (!catalog.Has(name)) {
      report.problems.push_back(
          fmt::format("{}: the game loads the scene \"{}\", which is not a scene file here",
                      scenesDir.string(), name));
    }
  }
  Checker checker(catalog, report);
  const TemplateLibrary& shared = catalog.SharedTemplates();
  for (const std::string& name : catalog.Names()) {
    Result<SceneFile> file = catalog.Read(name);
    // Counted before the result is tested, so a file that cannot be read is included.
    ++report.filesChecked;
    if (!file) {
      report.problems.push_back(file.error());
      continue;
    }
    CheckClips(file.value(), soundDirs, report);
    Scene scene(engine, name);
    const std::string fileName = fs::path(file.value().file).filename().string();
    // The callback gets an empty template name for the scene's own roots; for a template's root
    // the name is added to the location that problems show.
    Status built = scene.Inspect(
        file.value(), &shared, [&](GameObject& root, const std::string& templateName) {
          checker.Object(root, templateName.empty()
                                   ? fileName
                                   : fmt::format("{}: template {}", fileName, templateName));
        });
    if (!built) report.problems.push_back(built.error());
  }
  // Shared templates belong to no single scene, so a scene file made up here carries them through
  // Inspect. It has no objects of its own, and so the callback labels each root as a template
  // without testing for an empty name.
  if (!shared.empty()) {
    SceneFile sharedFile;
    sharedFile.name = "shared templates";
    sharedFile.templates = shared;
    Scene scene(engine, sharedFile.name);
    Status built = scene.Inspect(sharedFile, &shared, [&](GameObject& root, const std::string& t) {
      checker.Object(root, fmt::format("{}: template {}", (scenesDir / "templates").string(), t));
    });
    if (!built) report.problems.push_back(built.error());
  }
  return report;
}

}  // namespace morvelle
