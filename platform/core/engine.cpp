/*
 * Runs the game one frame at a time and swaps scenes between frames. Scene files are registered by
 * name and read on demand, and a new scene is built completely before the old one is unloaded.
 * Frame publishes the clock values, takes the current scene through input, physics, ticks, drawing
 * and end-of-frame work, and only then carries out a requested load. The flags inFrame_ and
 * replacing_ make an immediate load fail while code of the current scene may still be on the call
 * stack.
 */
#include "platform/core/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/core/log.h"

namespace morvelle {

// --- SceneCatalog ----------------------------------------------------------------

namespace {

// The .json files of a folder, sorted; false when the folder cannot be listed. An entry that
// is no regular file, or whose kind cannot be told (a link to itself), is skipped with a
// warning naming it, so one bad entry neither aborts the game nor hides the other scenes.
bool JsonFilesIn(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out,
                 std::vector<std::string>& skipped, std::error_code& ec) {
  // Stepping with increment(ec) reports a failure in ec, where the ++ of a range-for would throw.
  // A failure midway ends the loop and makes the function return false, with the entries found so
  // far still in out.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".json") continue;
    std::error_code kind;
    // This overload puts a failed query into kind and returns false, so unreadable entries and
    // folders named like "x.json" both reach the else branch; kind then picks the wording.
    if (it->is_regular_file(kind)) {
      out.push_back(path);
    } else {
      skipped.push_back(fmt::format(
          "{}: {}; skipped", path.string(),
          kind ? "cannot be read (" + kind.message() + ")" : std::string("not a regular file")));
      Log::Warning(skipped.back());
    }
  }
  // Directory order is unspecified. Sorting fixes the order in which templates are read, and so
  // which one wins when two declare the same name.
  std::sort(out.begin(), out.end());
  return !ec;
}

}  // namespace

// Can be called for several folders: a later scene with the same stem replaces the earlier one,
// while template files add up. Scenes are registered before the templates folder is listed, so an
// error from that folder leaves them registered.
Status SceneCatalog::AddDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{"scene folder " + dir.string() + " does not exist"};
  }
  std::vector<std::filesystem::path> scenes;
  if (!JsonFilesIn(dir, scenes, skipped_, ec)) {
    return Error{"scene folder " + dir.string() + " cannot be read: " + ec.message()};
  }
  for (const auto& p : scenes) AddFile(p);

  const auto templates = dir / "templates";
  // The templates folder is optional; without one the call still succeeds.
  if (std::filesystem::is_directory(templates, ec)) {
    std::vector<std::filesystem::path> found;
    if (!JsonFilesIn(templates, found, skipped_, ec)) {
      return Error{"template folder " + templates.string() + " cannot be read: " + ec.message()};
    }
    templateFiles_.insert(templateFiles_.end(), found.begin(), found.end());
    // Makes the next SharedTemplates call read the whole list again, including the files just
    // added.
    sharedRead_ = false;
  }
  return {};
}

void SceneCatalog::AddFile(const std::filesystem::path& file) {
  files_[file.stem().string()] = file;
}

std::vector<std::string> SceneCatalog::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, path] : files_) names.push_back(name);
  return names;
}

Result<SceneFile> SceneCatalog::Read(std::string_view name) const {
  const auto it = files_.find(name);
  if (it == files_.end()) {
    std::string known;
    for (const auto& [n, p] : files_) known += (known.empty() ? "" : ", ") + n;
    return Error{"no scene named \"" + std::string(name) + "\" (known: " + known + ")"};
  }
  Result<SceneFile> file = ReadSceneFile(it->second.string());
  if (!file) return file;
  // The built scene takes its name from the file's content, and IsSceneLoaded compares with that
  // name. If "menu.json" declared "main", loading "menu" would leave a scene that answers only to
  // "main", so the mismatch is refused.
  if (file.value().name != name) {
    return Error{it->second.string() + ": declares scene \"" + file.value().name +
                 "\" but is filed as \"" + std::string(name) + "\""};
  }
  return file;
}

const TemplateLibrary& SceneCatalog::SharedTemplates() {
  if (!sharedRead_) {
    // Set before reading, so a file that fails is logged once and not tried again until
    // AddDirectory clears the flag.
    sharedRead_ = true;
    shared_.clear();
    for (const auto& p : templateFiles_) {
      Result<TemplateRef> t = ReadTemplateFile(p.string());
      if (!t) {
        Log::Error(t.error());
        continue;
      }
      // Keyed by the name the template declares, not by its file stem; a later file with the same
      // name replaces the earlier one.
      shared_[t.value()->name] = t.value();
    }
  }
  return shared_;
}

// --- Engine --------------------------------------------------------------------

Engine::Engine() : scene_(std::make_unique<Scene>(*this, "")) {}

// The scene is destroyed by hand while the other members still exist. Left to the implicit order,
// the hook lists and the pending load, declared after scene_, would go first. With replacing_ set,
// code that runs during the unload cannot start an immediate load.
Engine::~Engine() {
  replacing_ = true;
  scene_->Unload();
  scene_.reset();
}

// Only records the request. The name is not checked until the end of the frame, where an unknown
// one is logged and the current scene stays. Called between frames, it waits for the end of the
// next frame.
void Engine::LoadScene(std::string name) {
  pendingLoad_ = std::move(name);
  hasPendingLoad_ = true;
}

Status Engine::LoadSceneNow(std::string_view name) {
  Result<SceneFile> file = catalog_.Read(name);
  if (!file) return Error{file.error()};
  return Replace(file.value());
}

Status Engine::LoadSceneFile(const SceneFile& file) { return Replace(file); }

Status Engine::Replace(const SceneFile& file) {
  // Unloading now would free the scene whose phase or hook is running.
  if (inFrame_ || replacing_) {
    const std::string why = "Cannot load scene \"" + file.name + "\" at once " +
                            (inFrame_ ? "inside a frame" : "during another scene change") +
                            "; use LoadScene, which loads it at the end of the frame";
    Log::Error(why);
    return Error{why};
  }
  // Build first, so a scene that cannot load leaves the current one running.
  auto next = std::make_unique<Scene>(*this, file.name);
  Status built = next->Build(file, &catalog_.SharedTemplates());
  if (!built) return built;
  // Covers everything from the unload to the end of Awaken, so a component that asks for an
  // immediate load while going or waking gets an error instead of a nested swap.
  replacing_ = true;
  scene_->Unload();
  scene_ = std::move(next);
  // Attached before Awaken, so physics() is already set when the components wake. Without
  // makePhysics no world is set here, which is why Frame tests the pointer on each tick.
  if (makePhysics) scene_->SetPhysics(makePhysics(*scene_));
  scene_->Awaken();
  replacing_ = false;
  for (const auto& hook : sceneLoadedHooks_) hook(file.name);
  return {};
}

namespace {

using ProfileClock = std::chrono::steady_clock;

double MillisSince(ProfileClock::time_point t) {
  return std::chrono::duration<double, std::milli>(ProfileClock::now() - t).count();
}

}  // namespace

void Engine::Frame(double realSeconds) {
  // Profiling only: nothing the game does depends on these clock reads.
  const bool measure = measureFrameTimes;
  // The setting was copied once, so switching it during the frame cannot make a later reading
  // subtract a start time that was never taken.
  const ProfileClock::time_point frameStart =
      measure ? ProfileClock::now() : ProfileClock::time_point{};
  FrameTimings timings;
  inFrame_ = true;
  Time& t = time_;
  realSeconds = std::max(0.0, realSeconds);
  // The cap applies to scaled time only. With maximumDeltaTime 0.1 and timeScale 0.5, a frame of
  // 0.5 s gives deltaTime 0.05, while unscaledDeltaTime keeps the full 0.5.
  const double capped = std::min(realSeconds, static_cast<double>(t.maximumDeltaTime));
  const double scaled = capped * std::max(0.0f, t.timeScale);
  t.unscaledDeltaTime = static_cast<float>(realSeconds);
  t.unscaledTime += realSeconds;
  t.deltaTime = static_cast<float>(scaled);
  t.time += scaled;
  ++t.frameCount;

  // 1. Input.
  input_.BeginFrame();
  if (sampleInput) sampleInput();
  // Uses unscaled time, so axes keep moving while timeScale is 0.
  input_.UpdateAxes(t.unscaledDeltaTime);
  for (const auto& hook : inputHooks_) hook();

  // 2. Physics ticks. Starts run first and count as update, not physics.
  scene_->RunStarts();
  const ProfileClock::time_point physicsStart =
      measure ? ProfileClock::now() : ProfileClock::time_point{};
  // Time left over from one frame counts towards the next. With a step of 0.02 and frames of 0.05
  // s, the first frame runs 2 ticks and keeps 0.01; the second starts from 0.06 and runs 3.
  physicsAccumulator_ += scaled;
  const double step = t.fixedDeltaTime;
  if (step > 0.0) {
    int ticks = 0;
    // The tolerance keeps a tick from slipping a frame through rounding.
    while (physicsAccumulator_ + 1e-9 >= step && ticks < t.maxPhysicsTicksPerFrame) {
      physicsAccumulator_ -= step;
      ++ticks;
      t.inPhysicsTick = true;
      // During a tick deltaTime is the fixed step, so code reading it works in either phase. The
      // frame's own value is put back after each tick, before the frame ticks need it.
      t.deltaTime = static_cast<float>(step);
      t.fixedTime += step;
      scene_->RunPhysicsTicks();
      if (ScenePhysics* physics = scene_->physics()) {
        physics->Step(static_cast<float>(step));
        physics->DispatchEvents();
      }
      t.inPhysicsTick = false;
      t.deltaTime = static_cast<float>(scaled);
    }
    // Time beyond the per-frame limit is dropped, not carried into a spiral.
    if (ticks == t.maxPhysicsTicksPerFrame)
      physicsAccumulator_ = std::fmod(physicsAccumulator_, step);
    // The tolerance can let a tick run on slightly too little time and leave a tiny negative rest,
    // which is set to zero here.
    physicsAccumulator_ = std::max(0.0, physicsAccumulator_);
    timings.physicsTicks = ticks;
  }
  if (measure) timings.physicsMs = MillisSince(physicsStart);

  // 3. Frame ticks.
  scene_->RunStarts();
  // Starts ran again just before this, so components that appeared during the physics ticks are
  // started before their first frame tick.
  scene_->RunTicks();
  // 4. Routines, then scheduled calls.
  scene_->RunRoutines();
  scene_->RunScheduledCalls();
  // 5. Animation.
  scene_->RunAnimation(t.deltaTime);
  // 6. Late ticks.
  scene_->RunLateTicks();
  // 7. Drawing.
  if (draw) {
    const ProfileClock::time_point drawStart =
        measure ? ProfileClock::now() : ProfileClock::time_point{};
    draw();
    if (measure) timings.drawMs = MillisSince(drawStart);
  }
  // 8. End of frame.
  scene_->EndFrame();
  // Must be cleared before the pending load below, because Replace refuses to work while it is
  // set.
  inFrame_ = false;
  if (hasPendingLoad_) {
    // The request is taken out before loading, so a LoadScene call made while the new scene wakes
    // is kept for the end of the next frame instead of being wiped.
    hasPendingLoad_ = false;
    const std::string name = std::move(pendingLoad_);
    pendingLoad_.clear();
    if (Status s = LoadSceneNow(name); !s) Log::Error("Cannot load scene: " + s.error());
  }
  if (measure) {
    // Taken after a pending load, whose cost therefore shows up in updateMs, and before the
    // frame-end hooks, which can already read this frame's figures.
    timings.totalMs = MillisSince(frameStart);
    timings_ = timings;
  }
  for (const auto& hook : frameEndHooks_) hook();
}

}  // namespace morvelle
