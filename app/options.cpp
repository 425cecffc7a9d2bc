/*
 * Turns command-line values, files and environment variables into the options a run starts with.
 * ResolveHeadlessArgs drives the work: it checks the numbers first, then reads the settings,
 * device and input files, and creates the data folder last, so a run refused for one of the
 * earlier inputs leaves no new folder behind. Failures come back as an Error holding a message,
 * and the first one ends the work. The folder lookups give an environment variable precedence and
 * fall back to a place worked out from the executable, the scenes or the home folder, or to one
 * fixed at build time.
 */
#include "app/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/json_file.h"
#include "platform/device/device_profile.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

// An unset variable and one set to nothing both come back empty, so callers treat them alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The top-level members a settings file may have; a misspelt section ("clould") must not
// quietly leave the game offline.
Status CheckSettingsSections(const LaunchFile& settings) {
  const std::string file = settings.path.string();
  for (const auto& [key, value] : settings.values.items()) {
    // These two pass by name alone; what is inside them is not looked at here.
    if (key == "cloud" || key == "messaging") continue;
    if (key == "privacyPage") {
      if (!value.is_string()) return Error{file + ": privacyPage: must be a text"};
      continue;
    }
    if (key == "developmentBuild") {
      if (!value.is_boolean()) return Error{file + ": developmentBuild: must be true or false"};
      continue;
    }
    return Error{fmt::format(
        "{}: {}: unknown section (known: cloud, messaging, privacyPage, developmentBuild)", file,
        key)};
  }
  return {};
}

Result<LaunchFile> ReadSettingsFile(const std::string& file) {
  LaunchFile launch;
  // No file given is not an error: the result is an empty LaunchFile.
  if (file.empty()) return launch;
  Result<nlohmann::json> json = ReadJsonObjectFile(file);
  if (!json) return Error{json.error()};
  // Set before the section check, which puts the path in its messages.
  launch.path = file;
  launch.values = std::move(json.value());
  if (Status s = CheckSettingsSections(launch); !s) return Error{s.error()};
  return launch;
}

// Read as the simulated device reads it, with the same limit and the same checks.
Result<LaunchFile> ReadDeviceFile(const std::string& file) {
  LaunchFile launch;
  if (file.empty()) return launch;
  Result<DeviceProfile> profile = DeviceProfile::Read(file);
  if (!profile) return Error{profile.error()};
  launch.path = file;
  launch.values = profile.value().json();
  return launch;
}

Status MakeDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // An existing folder is no error here, and missing parents are created too.
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return Error{fmt::format("cannot create the data folder {}: {}", dir.string(), ec.message())};
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{fmt::format("the data folder {} exists but is not a folder", dir.string())};
  }
  return {};
}

}  // namespace

std::filesystem::path FindScenesDir(const std::string& variable,
                                    const std::filesystem::path& executable,
                                    const std::filesystem::path& builtIn) {
  // Taken as it stands, with no test that the folder exists, unlike the installed one below.
  if (!variable.empty()) return variable;
  if (!executable.empty()) {
    const std::filesystem::path installed =
        (executable.parent_path() / MORVELLE_INSTALLED_SCENES_FROM_BIN).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  return builtIn;
}

bool DisplayAvailable(const char* display, const char* waylandDisplay, const char* videoDriver) {
  // A variable set to nothing counts as unset. One that is set is enough: whether the display
  // answers is not tried.
  const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  return set(display) || set(waylandDisplay) || set(videoDriver);
}

bool DisplayAvailable() {
  return DisplayAvailable(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                          std::getenv("SDL_VIDEODRIVER"));
}

std::filesystem::path ScenesDir() {
  std::error_code ec;
  // If the link cannot be read, an empty path is passed on, and FindScenesDir then skips the
  // installed folder.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return FindScenesDir(Env("MORVELLE_SCENES_DIR"), ec ? std::filesystem::path() : self,
                       MORVELLE_DEFAULT_SCENES_DIR);
}

std::vector<std::filesystem::path> SoundDirs(const std::filesystem::path& scenesDir) {
  const std::string built = Env("MORVELLE_SOUNDS_DIR");
  std::vector<std::filesystem::path> dirs = {scenesDir / "audio", scenesDir};
  // An installed game keeps the music made at build time in share/morvelle/sounds.
  const std::filesystem::path installed = (scenesDir / ".." / "sounds").lexically_normal();
  std::error_code ec;
  // MORVELLE_SOUNDS_DIR replaces both the installed and the built-in folder. Without it, scenes in
  // /usr/share/morvelle/scenes add /usr/share/morvelle/sounds if that exists.
  if (built.empty() && std::filesystem::is_directory(installed, ec)) dirs.push_back(installed);
  dirs.push_back(built.empty() ? std::filesystem::path(MORVELLE_DEFAULT_SOUNDS_DIR)
                               : std::filesystem::path(built));
  return dirs;
}

Result<std::filesystem::path> DefaultDataDir() {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG rules say.
  const std::filesystem::path xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.is_absolute()) return xdg / "morvelle";
  const std::string home = Env("HOME");
  if (home.empty()) {
    return Error{"no data folder: neither XDG_DATA_HOME nor HOME is set; give --data-dir DIR"};
  }
  return std::filesystem::path(home) / ".local" / "share" / "morvelle";
}

Result<int64_t> FramesFor(double seconds, double fps) {
  if (!std::isfinite(seconds) || seconds < 0.0) return Error{"--seconds must be 0 or more"};
  // Rounds a part frame up. The small subtraction keeps rounding noise from adding a frame: 0.07
  // seconds at 100 fps multiplies to 7.000000000000001, which would otherwise give 8 frames, not
  // 7.
  const double frames = std::ceil(seconds * fps - 1e-9);
  // Written as a negation so that NaN is refused too; below 1e15 the cast to int64_t cannot
  // overflow.
  if (!(frames < 1e15))
    return Error{fmt::format("--seconds {} at --fps {} is too many frames", seconds, fps)};
  return static_cast<int64_t>(std::max(0.0, frames));
}

Result<WindowSize> ParseWindowSize(std::string_view text) {
  const auto bad = [&] {
    return Error{
        fmt::format("--size {}: give the window size as WxH, for example 960x540 "
                    "(each 64 to 16384)",
                    text)};
  };
  const size_t x = text.find('x');
  if (x == std::string_view::npos || x == 0 || x + 1 >= text.size()) return bad();
  const auto number = [](std::string_view digits, int& out) {
    // The length is limited before the arithmetic, so out stays at 99999 or less and cannot
    // overflow.
    if (digits.empty() || digits.size() > 5) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return out >= 64 && out <= 16384;
  };
  WindowSize size;
  // The split is at the first x, so in 960x540x2 the height reads as 540x2 and is refused at its
  // x.
  if (!number(text.substr(0, x), size.width) || !number(text.substr(x + 1), size.height)) {
    return bad();
  }
  return size;
}

Result<HeadlessOptions> ResolveHeadlessArgs(const HeadlessArgs& args) {
  HeadlessOptions options;
  options.scene = args.scene.empty() ? std::string(kStartupScene) : args.scene;
  options.scenesDir = ScenesDir();

  // Comes before FramesFor, which multiplies by the rate without checking it.
  if (!std::isfinite(args.fps) || args.fps <= 0.0) return Error{"--fps must be a number above 0"};
  options.fps = args.fps;
  options.seed = args.seed;
  options.timings = args.timings;
  options.realtime = args.realtime;

  if (args.frames && args.seconds) return Error{"give --frames or --seconds, not both"};
  if (args.frames) {
    if (*args.frames < 0) return Error{"--frames must be 0 or more"};
    options.frames = *args.frames;
  } else {
    Result<int64_t> frames =
        FramesFor(args.seconds.value_or(HeadlessOptions::kDefaultSeconds), args.fps);
    if (!frames) return Error{frames.error()};
    options.frames = frames.value();
  }

  Result<LaunchFile> settings = ReadSettingsFile(args.settingsFile);
  if (!settings) return Error{settings.error()};
  options.settings = std::move(settings.value());
  Result<LaunchFile> device = ReadDeviceFile(args.deviceFile);
  if (!device) return Error{device.error()};
  options.device = std::move(device.value());

  if (!args.inputFile.empty()) {
    Result<InputScript> input = ReadInputScript(args.inputFile);
    if (!input) return Error{input.error()};
    options.input = std::move(input.value());
    // With no run length given, a script plays to its last event (a quit there ends it).
    if (!args.frames && !args.seconds && !options.input.events.empty()) {
      // Takes the largest frame rather than the last entry, so the events need not be in order. A
      // script without events keeps the length set above.
      int64_t last = 0;
      for (const InputEvent& e : options.input.events) last = std::max(last, e.FrameAt(args.fps));
      options.frames = last;
    }
  }
  options.record = args.recordFile;

  std::filesystem::path dataDir = args.dataDir;
  if (dataDir.empty()) {
    Result<std::filesystem::path> dir = DefaultDataDir();
    if (!dir) return Error{dir.error()};
    dataDir = dir.value();
  }
  if (Status made = MakeDataDir(dataDir); !made) return Error{made.error()};
  options.dataDir = dataDir;
  return options;
}

}  // namespace morvelle
