#include "app/windowed_runner.h"

#include <SDL.h>

#include <limits>
#include <string_view>

#include "app/frame_timings.h"
#include "app/game_session.h"
#include "platform/core/engine.h"

namespace morvelle {

int RunWindowed(HeadlessOptions options, const WindowedOptions& windowed, std::ostream* trace,
                std::ostream& err) {
  // A recorded session steps at the fixed 1/fps that its replay uses, on real time.
  const bool fixedStep = windowed.scripted || !options.record.empty();
  if (!windowed.scripted) options.frames = std::numeric_limits<int64_t>::max();
  frontend::FrontendOptions window = windowed.window;
  window.finishFrames = window.finishFrames || options.timings;
  const std::vector<std::filesystem::path> sounds = SoundDirs(options.scenesDir);
  window.soundDirs.insert(window.soundDirs.begin(), sounds.begin(), sounds.end());
  // The scenes' own pictures, then an installed game's (share/morvelle/images).
  window.imageDirs.insert(
      window.imageDirs.begin(),
      {options.scenesDir / "images", (options.scenesDir / ".." / "images").lexically_normal()});

  Result<std::unique_ptr<frontend::Frontend>> opened = frontend::Frontend::Open(window);
  if (!opened) {
    err << "morvelle: cannot show the game: " << opened.error() << "\n"
        << "Without a display, run it headless, for example:\n"
           "  morvelle --headless --seconds 5 --trace -\n";
    return 2;
  }
  frontend::Frontend& front = *opened.value();
  if (!front.hasAudio()) err << "morvelle: no audio device: the game plays silent\n";

  GameSession runner(std::move(options), trace);
  Status set = runner.Setup();
  for (const std::string& notice : runner.Notices()) err << "morvelle: " << notice << '\n';
  if (Status s = set; !s) {
    err << "morvelle: " << s.error() << '\n';
    return 2;
  }
  front.Attach(runner.engine());
  front.SetKeyHandler([&runner](const std::string& key, bool down) { runner.Key(key, down); });
  front.SetUiActionHandler(
      [&runner](const nlohmann::ordered_json& event) { runner.RecordEvent(event); });
  front.SetDeviceWalkHandler([&runner](float east, float north) { runner.Walk(east, north); });

  uint64_t last = SDL_GetPerformanceCounter();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  // The loop never spins: free play keeps to the frame rate the game asks
  // for (60 unless a scene sets another) and waits for the vertical sync when
  // the game wants it; a scripted run shown on a screen plays at its 1/fps.
  // Only a scripted run with no one watching (the offscreen driver: tests,
  // recordings) runs as fast as it can.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool watched = driver == nullptr || std::string_view(driver) != "offscreen";
  const double scriptedFrame = 1.0 / runner.options().fps;
  const AppSettings& settings = runner.engine().settings();
  int vsync = -1;
  double nextFrame = static_cast<double>(last) / frequency;
  const auto pace = [&](double frameSeconds) {
    nextFrame += frameSeconds;
    const double now = static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
    if (nextFrame < now - frameSeconds) nextFrame = now;  // far behind: do not race to catch up
    const double wait = nextFrame - now;
    if (wait > 0.001) SDL_Delay(static_cast<uint32_t>(wait * 1000.0));
  };
  // The time between presents, what a player sees, counted once a scene has
  // run for half a second (its loading frames are not hitches of play).
  TimeHistogram presents;
  uint64_t lastPresent = 0;
  int presentsInScene = 0;
  runner.engine().AddSceneLoadedHook(
      [&presentsInScene](const std::string&) { presentsInScene = 0; });
  const auto presented = [&] {
    const uint64_t at = SDL_GetPerformanceCounter();
    if (++presentsInScene > 30 && lastPresent != 0) {
      presents.Add(static_cast<double>(at - lastPresent) / frequency * 1000.0);
    }
    lastPresent = at;
  };
  while (runner.Running()) {
    if (!front.PumpEvents()) {
      runner.engine().Quit();
      break;
    }
    const uint64_t now = SDL_GetPerformanceCounter();
    const double real = static_cast<double>(now - last) / frequency;
    last = now;
    if (!windowed.scripted && front.focusLost()) {
      // (A recorded session pauses too: no frames pass, so nothing is recorded.)
      // Paused: the picture stays, the game's clock does not move.
      front.DrawFrame();
      front.Present();
      SDL_Delay(30);
      continue;
    }
    if (const int want = settings.vSyncCount > 0 ? 1 : 0; want != vsync) {
      front.SetVSync(want == 1);
      vsync = want;
    }
    if (fixedStep) {
      runner.Step();
    } else {
      runner.Step(real);
    }
    if (!runner.Running()) break;
    front.Present();
    presented();
    if (!fixedStep) {
      pace(1.0 / (settings.targetFrameRate > 0 ? settings.targetFrameRate : 60));
    } else if (watched || !windowed.scripted) {
      pace(scriptedFrame);
    }
  }

  int code = 0;
  if (windowed.screenshot) {
    // The last state, drawn again without the frame-rate text.
    front.DrawFrame(false);
    if (Status s = front.SaveScreenshot(*windowed.screenshot); !s) {
      err << "morvelle: " << s.error() << '\n';
      code = 1;
    }
  }
  front.Present();
  front.Detach();
  if (runner.options().timings) {
    err << "morvelle: " << runner.timings().Summary() << '\n';
    if (presents.count() > 0) {
      err << "morvelle: " << presents.count()
          << " presents once scenes had started, ms between them"
          << " (median / p99): " << presents.Quantile(0.5) << " / " << presents.Quantile(0.99)
          << '\n';
    }
  }
  if (Status s = runner.Finish(); !s) {
    err << "morvelle: " << s.error() << '\n';
    return 1;
  }
  return code;
}

}  // namespace morvelle
