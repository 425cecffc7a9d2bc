// The options of a headless run: what the command line gives, checked and
// resolved (default folders, files read and validated) before anything runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_script.h"
#include "platform/core/result.h"

namespace morvelle {

/// A JSON object handed in by file (--settings, --device), kept for the
/// systems that read it (the cloud endpoint, the simulated device).
struct LaunchFile {
  std::filesystem::path path;  ///< empty when not given
  nlohmann::json values = nlohmann::json::object();
};

/// The command line as typed; empty strings and empty optionals are "not given".
struct HeadlessArgs {
  std::string scene;
  std::string dataDir;
  std::string settingsFile;
  std::string deviceFile;
  std::string inputFile;
  std::string recordFile;
  std::optional<int64_t> frames;
  std::optional<double> seconds;
  double fps = 60.0;
  uint64_t seed = 1;
  bool timings = false;
  bool realtime = false;
};

/// A run, ready to go.
struct HeadlessOptions {
  static constexpr double kDefaultSeconds = 10.0;

  std::string scene;
  std::filesystem::path scenesDir;
  /// The installation's folder (store, device id, settings); none: an
  /// in-memory store and nothing written (tests, benchmarks).
  std::optional<std::filesystem::path> dataDir;
  LaunchFile settings;
  LaunchFile device;
  InputScript input;
  /// Where the run's input is written as an input script; empty: not recorded.
  std::filesystem::path record;
  /// Frames to run, unless the game quits first: as given, else to the input
  /// script's last event, else 10 seconds' worth.
  int64_t frames = 600;
  double fps = 60.0;
  uint64_t seed = 1;
  /// Measure every frame and print where the time went at the end.
  bool timings = false;
  /// Start each frame no earlier than its time on the clock (1/fps apart), so
  /// that what answers from outside the game (the cloud) answers within the
  /// game time it would for a player.
  bool realtime = false;
};

/// The scene folder: $MORVELLE_SCENES_DIR when set; else, for an installed
/// game, share/morvelle/scenes beside the executable's bin/ folder; else the
/// source tree's scenes/ that the build was made from (a build-tree run).
std::filesystem::path ScenesDir();
/// The rule of ScenesDir, with its inputs given: the variable's value (empty:
/// unset), the running executable and the source tree's folder.
std::filesystem::path FindScenesDir(const std::string& variable,
                                    const std::filesystem::path& executable,
                                    const std::filesystem::path& builtIn);

/// Where sound files are looked up, in order: the scene folder's audio/, the
/// scene folder, then $MORVELLE_SOUNDS_DIR, else the installed sounds/ beside
/// the scene folder (when there is one) and the music made at build time.
std::vector<std::filesystem::path> SoundDirs(const std::filesystem::path& scenesDir);

/// $XDG_DATA_HOME/morvelle, else $HOME/.local/share/morvelle.
Result<std::filesystem::path> DefaultDataDir();

/// Checks the arguments, reads the files they name and creates the data
/// folder if missing. Errors name the option or the file and line.
Result<HeadlessOptions> ResolveHeadlessArgs(const HeadlessArgs& args);

/// The number of frames that make `seconds` at `fps` (the last one reaching it).
Result<int64_t> FramesFor(double seconds, double fps);

/// Whether a window can be shown: a display server is named (DISPLAY or
/// WAYLAND_DISPLAY), or SDL_VIDEODRIVER chooses a driver (e.g. "offscreen").
/// Empty values count as unset. Without one SDL would quietly pick an
/// invisible offscreen window, so the game runs headless instead.
bool DisplayAvailable(const char* display, const char* waylandDisplay, const char* videoDriver);
/// The same, from this process's environment.
bool DisplayAvailable();

/// A window size.
struct WindowSize {
  int width = 1280;
  int height = 720;
};

/// "WxH" (each 64 to 16384), as --size takes it.
Result<WindowSize> ParseWindowSize(std::string_view text);

}  // namespace morvelle
