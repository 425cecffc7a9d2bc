// Checks of the scene files, for tests and for anyone editing scenes
// (`morvelle --check-scenes`). Every scene file of a folder is built with its
// templates (no hooks run) and checked for:
// - what is drawn is what collides: on an object with both a mesh renderer
//   and a box, sphere or capsule collider, the mesh's bounds and the
//   collider's agree within kBoundsTolerance (box: every axis; sphere: the
//   mesh's largest extent is the diameter; capsule: the extent along its
//   axis), both scaled by the object's transform;
// - every mesh a renderer names exists;
// - every scene a scene names (a portal's `toScene`, a button's scene load)
//   and every scene the code loads is in the folder;
// - every audio clip's file exists in one of the sound folders (as the front
//   end looks them up).
// Templates must exist already for a scene to build; a scene that does not
// build is reported with the loader's message.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvelle {

/// Allowed difference between a mesh's and a collider's extent: this much
/// plus a tenth of the larger one, in world units.
inline constexpr float kBoundsTolerance = 0.05f;

struct SceneCheckReport {
  int filesChecked = 0;
  /// One line per problem: "FILE: OBJECT: what is wrong".
  std::vector<std::string> problems;
};

/// Checks every scene file (*.json) of `scenesDir` and its shared templates;
/// clip files are looked up in `soundDirs`, in order.
SceneCheckReport CheckScenes(const std::filesystem::path& scenesDir,
                             const std::vector<std::filesystem::path>& soundDirs);

}  // namespace morvelle
