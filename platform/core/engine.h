// The engine: the frame loop, the clock, the scene catalogue and the loaded
// scene, the component registry, the random source, the input model and the
// application settings. One per process in the game (tests make their own).
//
// Per frame, in this order:
//   1. input is sampled;
//   2. physics ticks, as many as the accumulated scaled time allows (fixed
//      step, at most maxPhysicsTicksPerFrame): every component's physics tick,
//      then the physics step, then trigger and contact events;
//   3. frame ticks (Start first for components enabled since);
//   4. waiting routines resume, then scheduled calls that are due;
//   5. animation evaluation and the animation-move callbacks;
//   6. late ticks;
//   7. drawing (front end only);
//   8. end of frame: destroys are carried out, then a requested scene load
//      replaces the scene.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/random.h"
#include "platform/core/registry.h"
#include "platform/core/result.h"
#include "platform/core/scene.h"
#include "platform/core/scene_data.h"
#include "platform/core/time.h"

namespace morvelle {

enum class ScreenOrientation {
  AutoRotation,
  Portrait,
  PortraitUpsideDown,
  LandscapeLeft,
  LandscapeRight
};
enum class CursorLockMode { None, Locked, Confined };
/// How long the screen stays lit without input: never dims, or the system's setting.
enum class SleepTimeout { NeverSleep, SystemSetting };

/// Engine settings the game sets and tests read.
struct AppSettings {
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  /// Which orientations auto-rotation may turn to.
  bool autorotateToPortrait = true;
  bool autorotateToPortraitUpsideDown = true;
  bool autorotateToLandscapeLeft = true;
  bool autorotateToLandscapeRight = true;
  SleepTimeout sleepTimeout = SleepTimeout::SystemSetting;
  int targetFrameRate = -1;
  int vSyncCount = 1;
  CursorLockMode cursorLock = CursorLockMode::None;
  bool cursorVisible = true;
  bool isDevelopmentBuild = false;
  bool quitRequested = false;
  /// Where the cloud database is ("embedded" when it lives on this device).
  std::string cloudEndpoint = "embedded";
  /// The web page with the geospatial privacy information.
  std::string privacyPageUrl;
};

/// Where one frame's time went, in milliseconds of real (wall-clock) time.
/// Physics is every physics tick of the frame (the components' physics
/// ticks, the steps and their events), drawing is the drawing phase, and
/// update is the rest (input, frame ticks, routines, scheduled calls,
/// animation, late ticks, the end of the frame).
struct FrameTimings {
  double totalMs = 0.0;
  double physicsMs = 0.0;
  double drawMs = 0.0;
  int physicsTicks = 0;
  double updateMs() const { return totalMs - physicsMs - drawMs; }
};

/// Scene files by name (the file stem), and the shared templates.
class SceneCatalog {
 public:
  /// Registers every scene file of a folder (scenes/*.json) and its shared
  /// templates (scenes/templates/*.json). A missing folder is an error; an entry
  /// that is no regular file (a link to itself, a FIFO) is skipped with a warning.
  Status AddDirectory(const std::filesystem::path& dir);
  /// The warnings of the entries AddDirectory skipped, in the order met.
  const std::vector<std::string>& skipped() const { return skipped_; }
  /// Registers one scene file under the name its stem gives.
  void AddFile(const std::filesystem::path& file);
  bool Has(std::string_view name) const { return files_.find(name) != files_.end(); }
  std::vector<std::string> Names() const;
  /// Reads and parses the named scene.
  Result<SceneFile> Read(std::string_view name) const;
  /// Shared templates, read on first use; errors are logged once.
  const TemplateLibrary& SharedTemplates();

 private:
  std::map<std::string, std::filesystem::path, std::less<>> files_;
  std::vector<std::filesystem::path> templateFiles_;
  std::vector<std::string> skipped_;
  TemplateLibrary shared_;
  bool sharedRead_ = false;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ComponentRegistry& registry() { return registry_; }
  SceneCatalog& catalog() { return catalog_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  AppSettings& settings() { return settings_; }
  Random& random() { return random_; }
  Input& input() { return input_; }

  /// The loaded scene (an empty one named "" before the first load).
  Scene& scene() { return *scene_; }
  const std::string& ActiveSceneName() const { return scene_->name(); }
  bool IsSceneLoaded(std::string_view name) const { return scene_->name() == name; }

  /// Asks for the named scene; it replaces the current one at the end of the
  /// frame. A later request in the same frame wins.
  void LoadScene(std::string name);
  /// Loads at once (start-up, tests). Refused inside a frame and from the
  /// hooks of another scene change, where LoadScene is the way. On failure the
  /// current scene stays and the message says why.
  Status LoadSceneNow(std::string_view name);
  /// Builds a scene from an already parsed file (tests, tools).
  Status LoadSceneFile(const SceneFile& file);

  /// Runs one frame of `realSeconds` of real time.
  void Frame(double realSeconds);
  /// With this on, every frame measures where its time goes (lastFrameTimings);
  /// off, the frame loop reads no clock. The front end's frame-rate display
  /// and the headless runner's --timings turn it on.
  bool measureFrameTimes = false;
  /// The last frame's timings (zero while measureFrameTimes is off).
  const FrameTimings& lastFrameTimings() const { return timings_; }
  /// Asks the application to quit after this frame.
  void Quit() { settings_.quitRequested = true; }
  bool InFrame() const { return inFrame_; }

  // --- Plug-ins of the layers above ---
  /// Called at the start of each frame, after the input model's BeginFrame.
  std::function<void()> sampleInput;
  /// Called at the start of each frame after the input is sampled (pointer
  /// event dispatch).
  void AddInputHook(std::function<void()> hook) { inputHooks_.push_back(std::move(hook)); }
  /// Called in the drawing phase.
  std::function<void()> draw;
  /// Makes the physics world of a newly loaded scene.
  std::function<std::unique_ptr<ScenePhysics>(Scene&)> makePhysics;
  /// Called after each frame's end-of-frame work.
  void AddFrameEndHook(std::function<void()> hook) { frameEndHooks_.push_back(std::move(hook)); }
  /// Called after every scene load with the new scene's name.
  void AddSceneLoadedHook(std::function<void(const std::string&)> hook) {
    sceneLoadedHooks_.push_back(std::move(hook));
  }

 private:
  Status Replace(const SceneFile& file);

  ComponentRegistry registry_;
  SceneCatalog catalog_;
  Time time_;
  AppSettings settings_;
  Random random_;
  Input input_;
  std::unique_ptr<Scene> scene_;
  std::string pendingLoad_;
  bool hasPendingLoad_ = false;
  bool inFrame_ = false;
  bool replacing_ = false;  // the old scene unloads or the new one wakes
  double physicsAccumulator_ = 0.0;
  FrameTimings timings_;
  std::vector<std::function<void()>> inputHooks_;
  std::vector<std::function<void()>> frameEndHooks_;
  std::vector<std::function<void(const std::string&)>> sceneLoadedHooks_;
};

}  // namespace morvelle
