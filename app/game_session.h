// A game session: one run of the game, headless or behind the window. It builds
// the engine with the game's components, seeds the random source, opens and
// installs the installation's preference store (written back at most once a
// second, and at the end), feeds the input script in the input phase of each
// frame and writes the trace. With no display it steps at a fixed frame time of
// 1/fps so that every run of the same options is the same; the windowed game
// steps it with real frame times. `morvelle --headless` and the window wrap it;
// tests and benchmarks use it directly.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_timings.h"
#include "app/input_recorder.h"
#include "app/input_script.h"
#include "app/keyboard_play.h"
#include "app/options.h"
#include "app/trace.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace morvelle {

class CloudServices;
class Engine;
class PrefsStore;

/// Copies the application settings the game reads (the cloud endpoint, the privacy page)
/// from the --settings file into the engine's settings.
void ApplyAppSettings(const nlohmann::json& settings, AppSettings& app);

class GameSession {
 public:
  /// `trace` (null: no trace) must outlive the session.
  GameSession(HeadlessOptions options, std::ostream* trace);
  /// Cleans up a run that did not Finish: the store is still written back.
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  /// Builds the engine, opens the store and loads the start scene. Fails
  /// (with the reason) when the scene folder, the store or the scene cannot be
  /// had; the command line turns that into exit 2. Call once.
  Status Setup();
  /// True until the frame limit is reached or the game asked to quit.
  bool Running() const;
  /// Runs one frame of 1/fps if Running(); returns Running() afterwards.
  bool Step();
  /// The same with a frame of `realSeconds` (the windowed game's real time).
  bool Step(double realSeconds);
  /// Writes the quit line (if the game quit), a final snapshot and the end
  /// line, unloads the scene, then writes the store back and releases it.
  /// Fails only when the store cannot be written. The engine is gone after.
  Status Finish();

  /// Setup, frames while Running(), Finish: 0, or 2 when Setup fails, or 1
  /// when the store cannot be written at the end. Messages go to `err`.
  /// Ctrl-C (or SIGTERM) ends the run after its current frame, finished as
  /// usual (trace end, store written), with 128 + the signal's number.
  int Run(std::ostream& err);

  /// Valid from Setup to Finish.
  Engine& engine() { return *engine_; }
  /// Where keys go, from the script and from the window (valid from Setup to
  /// Finish): recorded when the run is, then mapped by keyboard play.
  void Key(const std::string& name, bool down);
  KeyboardPlay& keyboard() { return *keyboard_; }
  /// An input event that does not pass through the input model, such as a UI
  /// action of the front end ({"click":"Canvas/Play"}): recorded when the run is.
  void RecordEvent(const nlohmann::ordered_json& event);
  /// Walks the simulated device (the window's device panel): applied in the
  /// input phase of the next frame and recorded there, as a script's "walk"
  /// event would be, so a replay walks in the same frame.
  void Walk(float eastMetres, float northMetres);
  PrefsStore& prefs() { return *store_; }
  const HeadlessOptions& options() const { return options_; }
  int64_t framesRun() const { return framesRun_; }
  /// Errors logged while Setup started the stores and the cloud (a damaged store set aside),
  /// for standard error.
  const std::vector<std::string>& Notices() const { return notices_; }
  /// Where the frames' time went (recorded with the timings option).
  const FrameTimingLog& timings() const { return timings_; }

 private:
  std::vector<std::string> notices_;
  void ApplyDueEvents();
  void Apply(const InputEvent& event);
  void ApplyWalk(const WalkAction& walk);
  void RemoveSink();

  HeadlessOptions options_;
  std::ostream* traceOut_;
  std::unique_ptr<PrefsStore> store_;
  std::unique_ptr<CloudServices> cloud_;  // outlives the engine: components unlisten on unload
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<KeyboardPlay> keyboard_;
  std::ofstream recordFile_;
  std::unique_ptr<InputRecorder> recorder_;
  std::vector<WalkAction> pendingWalks_;
  std::optional<Vec2> screen_;  // held from a "screen" event
  std::unique_ptr<TraceWriter> trace_;
  int sinkId_ = 0;
  // (frame, event) in the order they apply.
  std::vector<std::pair<int64_t, const InputEvent*>> schedule_;
  size_t nextEvent_ = 0;
  bool ready_ = false;  // Setup succeeded
  int64_t framesRun_ = 0;
  FrameTimingLog timings_;
  int pendingSnapshots_ = 0;
};

}  // namespace morvelle
