#include "app/windowed_runner.h"

#include <SDL.h>

#include <limits>

#include "app/headless_runner.h"
#include "platform/core/engine.h"

namespace morvelle {

int RunWindowed(HeadlessOptions options, const WindowedOptions& windowed, std::ostream* trace,
                std::ostream& err) {
  if (!windowed.scripted) options.frames = std::numeric_limits<int64_t>::max();
  frontend::FrontendOptions window = windowed.window;
  window.soundDirs.insert(window.soundDirs.begin(),
                          {options.scenesDir / "audio", options.scenesDir});

  Result<std::unique_ptr<frontend::Frontend>> opened = frontend::Frontend::Open(window);
  if (!opened) {
    err << "morvelle: cannot show the game: " << opened.error() << "\n"
        << "Without a display, run it headless, for example:\n"
           "  morvelle --headless --seconds 5 --trace -\n";
    return 2;
  }
  frontend::Frontend& front = *opened.value();

  HeadlessRunner runner(std::move(options), trace);
  if (Status s = runner.Setup(); !s) {
    err << "morvelle: " << s.error() << '\n';
    return 2;
  }
  front.Attach(runner.engine());
  front.SetKeyHandler([&runner](const std::string& key, bool down) { runner.keyboard().Key(key, down); });

  uint64_t last = SDL_GetPerformanceCounter();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  while (runner.Running()) {
    if (!front.PumpEvents()) {
      runner.engine().Quit();
      break;
    }
    const uint64_t now = SDL_GetPerformanceCounter();
    const double real = static_cast<double>(now - last) / frequency;
    last = now;
    if (!windowed.scripted && front.focusLost()) {
      // Paused: the picture stays, the game's clock does not move.
      front.DrawFrame();
      front.Present();
      SDL_Delay(30);
      continue;
    }
    if (windowed.scripted) {
      runner.Step();
    } else {
      runner.Step(real);
    }
    if (runner.Running()) front.Present();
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
  if (runner.options().timings) err << "morvelle: " << runner.timings().Summary() << '\n';
  if (Status s = runner.Finish(); !s) {
    err << "morvelle: " << s.error() << '\n';
    return 1;
  }
  return code;
}

}  // namespace morvelle
