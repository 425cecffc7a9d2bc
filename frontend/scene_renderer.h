// Draws the 3D part of a scene with OpenGL 3.3: every active mesh renderer's
// model (frontend/mesh_builder.h) with its materials, seen from the scene's
// main camera.
//
// Shaders: "Standard" is lit (one sun, sky and ground ambient, a little
// distance fog towards the camera's background colour); "Unlit" is the flat
// colour; "Bending" is lit and bends the world in the vertex shader:
//   with z = max(0, world z - camera z), the distance ahead along the running
//   direction, factor = "Vector1_2CDDF6AF",
//   ENABLE_TWIST:   (x, y) turns about the camera's z line by
//                   "Vector1_6D92C663" × factor × z radians;
//   ENABLE_BENDING: x += "Vector1_4615E03" × factor × z²  (the sign picks the side).
// A material with a texture slot shows a soft stripe pattern that its texture
// offset scrolls, so scrolling water is visible without image files.
//
// Needs a current OpenGL 3.3 core context from Init to destruction.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/gl_math.h"
#include "frontend/mesh_builder.h"
#include "platform/core/math.h"
#include "platform/core/result.h"

namespace morvelle {
class GameObject;
class Scene;
class Material;
}  // namespace morvelle

namespace morvelle::frontend {

/// Where the scene is seen from this frame.
struct ViewInfo {
  Vec3 position{0, 1, -10};
  Quat rotation;
  float fieldOfView = 60.0f;
  float nearClip = 0.3f;
  float farClip = 1000.0f;
  Color background{0.19f, 0.3f, 0.47f, 1.0f};
};

/// The scene's main camera; without one, the object tagged "MainCamera" with
/// default lens settings; without that, a default view.
ViewInfo ViewOf(const Scene& scene);

struct DrawStats {
  int drawCalls = 0;
  int triangles = 0;
  int hidden = 0;  ///< objects left out because opaque boxes nearer wholly cover them
};

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  /// Compiles the shaders and uploads the primitives; fails with the GL log.
  Status Init();
  /// Where pictures that materials name as textures ("art0" → art0.ppm) are
  /// looked up, in order; the build's own pictures come last.
  void SetImageDirs(std::vector<std::filesystem::path> dirs);
  /// Clears the viewport to the camera's background and draws the scene.
  void Draw(const Scene& scene, int widthPixels, int heightPixels);
  const DrawStats& stats() const { return stats_; }

  /// The phone's camera picture, drawn behind the AR scenes in place of the simulated room
  /// and street (the scene's planes and earth stay in front of it), cropped to fill the view.
  /// From memory: RGBA, 8 bits a channel, rows from the top; null or an empty size goes
  /// back to the simulated scenery.
  void SetCameraPicture(const unsigned char* rgba, int width, int height);
  /// The texture the picture is drawn from, for a platform that fills it itself (the page
  /// uploads the video frame straight into it, row 0 at the top), then ShowCameraPicture.
  unsigned CameraTexture();
  /// Shows CameraTexture's picture of that size; 0 × 0: the simulated scenery again.
  void ShowCameraPicture(int width, int height);

 private:
  struct GpuMesh;
  struct Program;
  struct DrawState;
  struct Item;
  /// The primitive cut into `cells`, uploaded once per cut.
  const GpuMesh* MeshFor(const std::string& primitive, Cells cells);
  /// The model of a mesh name, built once; null for an unknown name.
  const std::vector<ModelPart>* PartsFor(const std::string& meshName);
  /// The program of a pattern and lighting, built on first use (null when it
  /// cannot be built: logged once), given this frame's view.
  Program* ProgramFor(int pattern, bool unlit);
  static Result<std::unique_ptr<Program>> Build(int pattern, bool unlit);
  /// How a material's items are drawn this frame (the bending keywords included).
  DrawState StateOf(const Material* material);
  /// The texture of a picture by name, uploaded once; 0 when there is none.
  unsigned TextureFor(const std::string& name);
  /// The simulated room of the AR profile's planes: floorboards, painted
  /// walls, a ceiling and a table.
  void AddRoom();
  /// The street of the earth profile: the ground to the horizon and, unless
  /// the scene draws them itself, the buildings with their windows.
  void AddStreet(bool buildings);
  /// The camera picture over the whole viewport, behind everything.
  void DrawCameraPicture(int width, int height);
  void AddView(const GpuMesh* mesh, const Mat4& model, Color color, int pattern, Vec2 offset);
  /// A soft shadow under each cat and person, on what they stand on.
  void AddShadows();
  /// Wholly outside the view, bending included.
  bool Culled(const Item& item) const;
  /// Leaves out the items that opaque boxes nearer the camera wholly cover:
  /// a software rasteriser shades a hidden pixel as dearly as a seen one.
  void CullHidden();
  /// Draws items[begin, end) in order, consecutive ones of one mesh and state
  /// as one instanced draw.
  void DrawRuns(std::vector<Item>& items, size_t begin, size_t end);

  std::map<std::pair<std::string, Cells>, std::unique_ptr<GpuMesh>> meshes_;
  std::map<std::string, std::optional<std::vector<ModelPart>>, std::less<>> models_;
  std::map<int, std::unique_ptr<Program>> programs_;
  std::vector<std::filesystem::path> imageDirs_;
  std::map<std::string, unsigned, std::less<>> textures_;  // 0: no picture of that name
  uint64_t frame_ = 0;
  Mat4 viewProjection_;
  std::set<std::string, std::less<>> warnedMeshes_;
  DrawStats stats_;
  ViewInfo view_;
  std::array<std::array<float, 4>, 6> frustum_{};
  bool bendingOn_ = false, twistOn_ = false;
  // Kept between frames so that drawing allocates nothing once warm.
  std::vector<Item> opaque_, blended_;
  struct Instance;
  struct PendingObject;
  struct Caster {
    const GameObject* object;
    Vec3 feet;
    float radius;
  };
  std::vector<Caster> casters_;
  std::vector<Instance> instances_;
  std::vector<PendingObject> stack_;
  std::vector<float> cover_;  // per coarse cell of the screen, see CullHidden
  unsigned instanceBuffer_ = 0;
  long instanceCapacity_ = 0;
  unsigned backdropProgram_ = 0, backdropVao_ = 0, cameraTexture_ = 0;
  int backdropCrop_ = -1;
  int cameraWidth_ = 0, cameraHeight_ = 0;  // 0: no camera picture
};

}  // namespace morvelle::frontend
