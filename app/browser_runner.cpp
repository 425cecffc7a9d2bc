#include "app/browser_runner.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "app/page_music.h"
#include "frontend/web_audio.h"
#include "frontend/web_frontend.h"
#include "platform/core/engine.h"
#include "platform/device/web_camera.h"
#include "platform/device/web_sensors.h"
#include "platform/prefs/prefs_store.h"

namespace morvelle {
namespace {

// Of each frame, what making the music may take: a few notes (a song takes some hundreds
// of milliseconds in all).
constexpr double kMusicBudgetMs = 2.0;

struct BrowserGame {
  std::unique_ptr<frontend::WebFrontend> front;
  std::unique_ptr<GameSession> session;
  PageMusic music;
  std::unique_ptr<frontend::WebAudio> audio;  // after the music it plays
  size_t musicMade = 0;
  std::ostream* trace = nullptr;
  bool fixedStep = false;
  double last = 0;
};

// The phone's sensors in free play on a phone's page, unless a device profile was given
// (?device=URL); a scripted run (an input script, set frames) keeps the simulated device, so
// it plays as it does headless. ?sensors=1 or 0 (MORVELLE_WEB_SENSORS) decides instead.
bool UseSensors(const HeadlessOptions& options, bool scripted) {
  const char* chosen = std::getenv("MORVELLE_WEB_SENSORS");
  if (chosen != nullptr && *chosen != '\0') return std::string(chosen) == "1";
  return !scripted && options.device.path.empty() && WebSensors::Available();
}

// The game the page runs, for the page's calls; set once the game has started.
BrowserGame* running = nullptr;

// The page shows what stops the game (index.html: Module.showError).
void ShowOnPage(const std::string& message) {
  EM_ASM(
      {
        if (Module.showError) Module.showError(UTF8ToString($0));
      },
      message.c_str());
}

void Frame(void* arg) {
  auto& game = *static_cast<BrowserGame*>(arg);
  const double now = emscripten_get_now();
  const double real = (now - game.last) / 1000.0;
  game.last = now;
  game.front->UpdateSize();
  // A hidden page pauses: no frames pass, the picture stays.
  if (game.front->hidden() && !game.fixedStep) return;
  if (game.fixedStep) {
    game.session->Step();
  } else {
    game.session->Step(real);
  }
  game.audio->Sync(game.session->engine().scene());
  game.music.Work(kMusicBudgetMs);
  if (game.session->options().timings) {
    for (; game.musicMade < game.music.made().size(); ++game.musicMade) {
      const PageMusic::Made& m = game.music.made()[game.musicMade];
      std::cerr << "morvelle: made the music " << m.file << " (" << m.seconds << " s) in " << m.ms
                << " ms over " << m.frames << " frames\n";
    }
  }
  if (game.session->Running()) return;

  emscripten_cancel_main_loop();
  running = nullptr;
  game.audio.reset();  // the run is over: its music too
  game.front->Detach();
  if (game.session->options().timings)
    std::cerr << "morvelle: " << game.session->timings().Summary() << '\n';
  int code = 0;
  if (Status s = game.session->Finish(); !s) {
    ShowOnPage(s.error());
    code = 1;
  }
  if (game.trace != nullptr) game.trace->flush();
  EM_ASM(
      {
        if (Module.onGameEnd) Module.onGameEnd($0);
      },
      code);
}

}  // namespace

int RunInBrowser(HeadlessOptions options, bool scripted, std::ostream* trace, std::ostream& err) {
  // The page's loop outlives this call: what it steps lives on the heap, for the page's life.
  auto* game = new BrowserGame();
  game->trace = trace;
  game->fixedStep = scripted;
  if (!scripted) options.frames = std::numeric_limits<int64_t>::max();

  Result<std::unique_ptr<frontend::WebFrontend>> opened = frontend::WebFrontend::Open({});
  if (!opened) {
    err << "morvelle: cannot show the game: " << opened.error() << '\n';
    ShowOnPage("This browser cannot show the game: " + opened.error() + ".");
    return 2;
  }
  game->front = std::move(opened.value());
  const bool sensors = UseSensors(options, scripted);
  game->session = std::make_unique<GameSession>(std::move(options), trace);
  GameSession& session = *game->session;
  Status set = session.Setup();
  for (const std::string& notice : session.Notices()) err << "morvelle: " << notice << '\n';
  if (!set) {
    err << "morvelle: " << set.error() << '\n';
    ShowOnPage("The game cannot start: " + set.error());
    return 2;
  }
  game->front->Attach(session.engine());
  // The scenes' own clip files in the packed data, then the music the page makes.
  game->audio = std::make_unique<frontend::WebAudio>(
      std::vector<std::filesystem::path>{"/scenes/audio", "/scenes"},
      [game](const std::string& file) { return game->music.Clip(file); });
  game->front->SetKeyHandler(
      [&session](const std::string& key, bool down) { session.Key(key, down); });
  game->front->SetUiActionHandler(
      [&session](const nlohmann::ordered_json& event) { session.RecordEvent(event); });
  game->front->SetDeviceWalkHandler(
      [&session](float east, float north) { session.Walk(east, north); });
  // The simulated phone's panel, as in the desktop's window; not over the phone's own sensors.
  game->front->SetDevicePanelVisible(!sensors);
  // After the set-up, whose new device starts from the profile: the sensors' readings
  // then replace its route and heading.
  if (sensors) {
    WebSensors::Start();
    WebCamera::UseBrowserPermission();
    game->front->UsePhoneSensors(true);
  }
  game->last = emscripten_get_now();
  running = game;
  EM_ASM({
    if (Module.onGameStart) Module.onGameStart();
  });
  emscripten_set_main_loop_arg(Frame, game, 0, false);
  return 0;
}

}  // namespace morvelle

// The page calls this as it is hidden or left, before copying the store to IndexedDB: the store
// writes its changes back at most once a second, and a page that goes away has no later frame.
extern "C" EMSCRIPTEN_KEEPALIVE void morvelle_page_leaving() {
  if (morvelle::running == nullptr || !morvelle::running->session) return;
  if (morvelle::Status s = morvelle::running->session->prefs().Flush(); !s) {
    std::cerr << "morvelle: could not keep the latest settings: " << s.error() << '\n';
  }
}
