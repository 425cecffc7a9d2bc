// `morvelle`: the game, in a window (the desktop front end), or with
// --headless with no display (tests, playtests, benchmarks); `morvelle prefs`
// reads and changes an installation's preference store.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "app/options.h"
#include "app/prefs_command.h"
#include "app/scene_check.h"
#include "app/version.h"
#ifdef MORVELLE_HAVE_FRONTEND
#include "app/windowed_runner.h"
#endif
#ifdef MORVELLE_WEB_PAGE
#include "app/browser_runner.h"
#endif

namespace {

// Returned for a bad command line, for a value or file that cannot be taken, and by a build that
// cannot open the window asked for. Scene problems and a trace that failed to write give 1
// instead.
constexpr int kExitUsage = 2;

// A command line that does not parse: the message, and where to look.
int UsageError(const std::string& message) {
  std::cerr << "morvelle: " << message << "\nRun 'morvelle --help' for the options.\n";
  return kExitUsage;
}

// A value or a file that cannot be taken: the message names it.
int BadInput(const std::string& message) {
  std::cerr << "morvelle: " << message << '\n';
  return kExitUsage;
}

/// What only the window takes.
struct WindowArgs {
  std::string screenshot;
  std::string size;
  bool fullscreen = false;
  // main lets through auto, on or off; RunGame takes whatever is neither on nor off as auto.
  std::string mouseTouch = "auto";
  // Not an option of its own: main works it out from --input, --frames and --seconds once parsing
  // is done.
  bool scripted = false;
};

/// Whether `path` names the null device (stdlib's equivalent() refuses to
/// compare two device files).
bool IsNullDevice(const std::string& path) {
  struct stat a {
  }, b{};
  // Both calls must succeed, so a path that does not exist is not the null device. Device numbers
  // are compared rather than names, so a link or another node for the same device counts too.
  // st_rdev has meaning only for device files, hence the character device test before it.
  return ::stat(path.c_str(), &a) == 0 && ::stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) &&
         a.st_rdev == b.st_rdev;
}

// Resolves and checks the inputs, opens the trace, plays the run and then flushes the trace. The
// result is the run's own code, unless an input was refused or the trace failed.
int RunGame(const morvelle::HeadlessArgs& args, const std::string& tracePath, bool headless,
            const WindowArgs& window) {
  // Done before the trace file is opened, so a bad settings, device or input file is reported
  // without an existing trace being emptied. This step also creates the data folder.
  morvelle::Result<morvelle::HeadlessOptions> options = morvelle::ResolveHeadlessArgs(args);
  if (!options) return BadInput(options.error());

#ifdef MORVELLE_HAVE_FRONTEND
  morvelle::WindowedOptions windowed;
  if (!headless) {
    if (!window.size.empty()) {
      morvelle::Result<morvelle::WindowSize> size = morvelle::ParseWindowSize(window.size);
      if (!size) return BadInput(size.error());
      windowed.window.width = size.value().width;
      windowed.window.height = size.value().height;
    }
    windowed.window.fullscreen = window.fullscreen;
    windowed.window.mouseTouch = window.mouseTouch == "on" ? morvelle::frontend::MouseTouch::On
                                 : window.mouseTouch == "off"
                                     ? morvelle::frontend::MouseTouch::Off
                                     : morvelle::frontend::MouseTouch::Auto;
    windowed.scripted = window.scripted;
    if (!window.screenshot.empty()) {
      // Checked now rather than after the whole run has been played.
      const std::filesystem::path shot(window.screenshot);
      // A bare name such as shot.png has no parent path, and an empty path is not a directory, so
      // the current folder stands in for it; out/shot.png is checked against out.
      const std::filesystem::path folder =
          shot.has_parent_path() ? shot.parent_path() : std::filesystem::path(".");
      std::error_code ec;
      // With an error code passed in, a folder that cannot be examined gives false instead of an
      // exception, and is reported like a missing one.
      if (!std::filesystem::is_directory(folder, ec)) {
        return BadInput("--screenshot " + window.screenshot + ": there is no folder " +
                        folder.string());
      }
      windowed.screenshot = shot;
    }
  }
#endif

  // Declared out here because trace may point to it until the flush after the run. trace stays
  // null when no trace is wanted, and the runner is handed that null.
  std::ofstream traceFile;
  std::ostream* trace = nullptr;
  if (tracePath == "-") {
    trace = &std::cout;
  } else if (!tracePath.empty()) {
    traceFile.open(tracePath, std::ios::binary | std::ios::trunc);
    if (!traceFile) return BadInput(tracePath + ": cannot write the trace file");
    // A trace sent to the null device is read by no one: the run writes none,
    // and so takes no snapshots (which cost as much as several frames each).
    if (!IsNullDevice(tracePath)) trace = &traceFile;
  }

  int code = 0;
  if (headless) {
    morvelle::GameSession runner(std::move(options.value()), trace);
    code = runner.Run(std::cerr);
  } else {
#if defined(MORVELLE_HAVE_FRONTEND)
    code = morvelle::RunWindowed(std::move(options.value()), windowed, trace, std::cerr);
#elif defined(MORVELLE_WEB_PAGE)
    // The page's loop runs on after this returns: only standard output outlives it.
    return morvelle::RunInBrowser(std::move(options.value()), window.scripted,
                                  tracePath == "-" ? &std::cout : nullptr, std::cerr);
#else
    (void)window;
    std::cerr << "morvelle: this build has no desktop front end (SDL2, Dear ImGui "
                 "or libepoxy were missing when it was built; scripts/setup installs them).\n"
                 "Run the game without a display instead, for example:\n"
                 "  morvelle --headless --seconds 5 --trace -\n";
    return kExitUsage;
#endif
  }
  // Output is buffered, so a full disk may show up only at the flush. flush() hands back the
  // stream, which also tests false if an earlier write failed.
  if (trace != nullptr && !trace->flush()) {
    std::cerr << "morvelle: " << (tracePath == "-" ? "standard output" : tracePath)
              << ": the trace could not be written in full\n";
    // A failing run keeps its own code: 0 becomes 1 here, but 3 would stay 3.
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace

// Parses the command line, then takes the first of three paths that applies: the prefs verb, the
// scene check, or the game. The first two return before the display is looked for, so they do not
// depend on there being one.
int main(int argc, char** argv) {
  CLI::App app{"Morvelle. Opens a window; without a display (or with --headless) it runs headless.",
               "morvelle"};
  app.set_version_flag("--version", std::string("morvelle ") + morvelle::kVersion + " (commit " +
                                        morvelle::kCommit + ")");

  bool headless = false;
  bool checkScenes = false;
  morvelle::HeadlessArgs args;
  // Plain numbers for the parser to fill. They reach the optional members of args only if the
  // option was given, so that --frames 0 is not mistaken for no --frames at all.
  int64_t frames = 0;
  double seconds = 0.0;
  std::string trace;
  app.add_flag("--headless", headless, "Run with no display and no audio device");
  app.add_flag("--check-scenes", checkScenes,
               "Check every scene file (what is drawn is what collides, every scene, clip and "
               "mesh named exists) and exit: 0 when all is well, 1 with the problems listed");
  app.add_option("--scene", args.scene, "Start scene (default: the start-up scene)")
      ->type_name("NAME");
  app.add_option("--data-dir", args.dataDir,
                 "This installation's folder (default: $XDG_DATA_HOME/morvelle or "
                 "~/.local/share/morvelle; created if missing)")
      ->type_name("DIR");
  app.add_option("--settings", args.settingsFile, "Game settings (a JSON object)")
      ->type_name("FILE");
  app.add_option("--device", args.deviceFile, "Simulated device profile (a JSON object)")
      ->type_name("FILE");
  app.add_option("--input", args.inputFile, "Scripted input (JSON lines)")->type_name("FILE");
  CLI::Option* framesOption =
      app.add_option("--frames", frames, "Frames to run (default: 10 seconds' worth)")
          ->type_name("N");
  CLI::Option* secondsOption =
      app.add_option("--seconds", seconds, "Seconds to run (default: 10)")->type_name("S");
  // Giving both already fails in the parser; ResolveHeadlessArgs tests it again for args filled in
  // some other way.
  framesOption->excludes(secondsOption);
  app.add_option("--fps", args.fps, "Frames a second; each frame lasts 1/F seconds (default: 60)")
      ->type_name("F");
  // An empty string from the check means accepted; other text becomes the error shown. The check
  // sees the text before it is converted, while the minus sign is still there.
  app.add_option("--seed", args.seed, "Seed of the random source (default: 1)")
      ->type_name("N")
      ->check(
          [](const std::string& value) {
            // The unsigned conversion would take "-1" as 2^64 - 1.
            return value.find('-') == std::string::npos ? std::string() : "must be 0 or more";
          },
          "", "");
  app.add_flag("--timings", args.timings,
               "Print where the frames' time went (update, physics, drawing) at the end");
  app.add_flag("--realtime", args.realtime,
               "Headless only: run no faster than the clock (each frame 1/fps apart), so the "
               "cloud answers as it would to a player");
  app.add_option("--trace", trace, "Write the trace here ('-': standard output)")
      ->type_name("FILE");
  app.add_option("--record", args.recordFile,
                 "Write the session's input here as an input script, to replay it with --input "
                 "(in the window the game then steps at the fixed 1/fps the replay uses)")
      ->type_name("FILE");
  WindowArgs window;
  // The four window-only options are kept as pointers so that count() can tell after parsing
  // whether each was given. Comparing values would miss --mouse-touch auto, which is the same as
  // the default.
  CLI::Option* screenshotOption =
      app.add_option("--screenshot", window.screenshot,
                     "Window only: save the last frame as PNG when the run ends")
          ->type_name("FILE");
  CLI::Option* sizeOption =
      app.add_option("--size", window.size, "Window only: the window's size (default: 1280x720)")
          ->type_name("WxH");
  CLI::Option* fullscreenOption =
      app.add_flag("--fullscreen", window.fullscreen, "Window only: start in full screen");
  CLI::Option* mouseTouchOption =
      app.add_option("--mouse-touch", window.mouseTouch,
                     "Window only: the left mouse button acts as a touch (auto: unless there is "
                     "a touch screen)")
          ->type_name("auto|on|off")
          ->check(CLI::IsMember({"auto", "on", "off"}));

  CLI::App* prefs =
      app.add_subcommand("prefs", "Read or change an installation's preference store");
  std::string prefsDataDir;
  prefs
      ->add_option("--data-dir", prefsDataDir,
                   "The installation's folder (default: as for --headless)")
      ->type_name("DIR");
  // Everything from the verb on is the verb's, negative numbers included.
  prefs->prefix_command();
  prefs->footer(std::string(morvelle::PrefsCommandUsage()) + "\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The parser also reports --help and --version by throwing, with exit code 0, and app.exit
    // prints their text. Real errors skip app.exit, so they end with kExitUsage and not the
    // parser's own code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return UsageError(e.what());
  }

  if (prefs->parsed()) {
    if (headless) return UsageError("prefs cannot be combined with --headless");
    std::filesystem::path dataDir = prefsDataDir;
    if (dataDir.empty()) {
      morvelle::Result<std::filesystem::path> dir = morvelle::DefaultDataDir();
      if (!dir) return BadInput(dir.error());
      dataDir = dir.value();
    }
    // remaining() holds what prefix_command() left unparsed, from the verb on.
    return morvelle::RunPrefsCommand(dataDir, prefs->remaining(), std::cout, std::cerr);
  }

  if (checkScenes) {
    const std::filesystem::path dir = morvelle::ScenesDir();
    const morvelle::SceneCheckReport report = morvelle::CheckScenes(dir, morvelle::SoundDirs(dir));
    for (const std::string& problem : report.problems) std::cerr << problem << '\n';
    if (!report.problems.empty()) {
      std::cerr << "morvelle: " << report.problems.size() << " problem(s) in the scene files of "
                << dir.string() << '\n';
      return 1;
    }
    std::cout << "morvelle: " << report.filesChecked << " scene file(s) in " << dir.string()
              << ": no problems\n";
    return 0;
  }

  // Falls back to headless when there is no display, but not if a window-only option was given:
  // that is refused rather than quietly dropped.
  if (!headless && !morvelle::DisplayAvailable()) {
    for (const CLI::Option* o :
         {screenshotOption, sizeOption, fullscreenOption, mouseTouchOption}) {
      if (o->count() > 0) {
        return UsageError("there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set) and " +
                          o->get_name() +
                          " needs the window; SDL_VIDEODRIVER=offscreen draws without a screen");
      }
    }
    std::cerr << "morvelle: no display (neither DISPLAY nor WAYLAND_DISPLAY is set, nor "
                 "SDL_VIDEODRIVER): running headless"
              << (trace.empty() ? "; add --trace - to see what happens" : "") << '\n';
    headless = true;
  } else if (headless) {
    for (const CLI::Option* o :
         {screenshotOption, sizeOption, fullscreenOption, mouseTouchOption}) {
      if (o->count() > 0) return UsageError(o->get_name() + " needs the window: drop --headless");
    }
  }

  if (framesOption->count() > 0) args.frames = frames;
  if (secondsOption->count() > 0) args.seconds = seconds;
  // Must follow the two copies above, as it asks whether they hold a value, not what the value is:
  // --frames 0 makes the run scripted too.
  window.scripted = !args.inputFile.empty() || args.frames || args.seconds;
  return RunGame(args, trace, headless, window);
}
