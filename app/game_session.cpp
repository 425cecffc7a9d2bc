#include "app/game_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>

#include "app/game.h"
#include "platform/cloud_services.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/device/device_profile.h"
#include "platform/device/location_service.h"
#include "platform/device_setup.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/ui.h"

namespace morvelle {
namespace {

// Set by Ctrl-C (or a termination request): the run ends after the frame it
// is in, with the end of its trace written, instead of being cut off.
volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
  // A second Ctrl-C ends the process at once, as usual.
  std::signal(signal, SIG_DFL);
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string Where(const InputScript& script, const InputEvent& event) {
  return script.file.empty() ? fmt::format("input script line {}", event.line)
                             : fmt::format("{}:{}", script.file, event.line);
}

// The object a UI action names: an active one by name or path first, then an
// inactive one, so that a hidden button is reported as hidden, not missing.
GameObject* FindTarget(const Scene& scene, std::string_view nameOrPath) {
  if (GameObject* o = scene.Find(nameOrPath)) return o;
  if (GameObject* o = scene.FindByPath(nameOrPath)) return o;
  for (GameObject* o : scene.AllObjects()) {
    if (o->name() == nameOrPath) return o;
  }
  return nullptr;
}

/// Runs `act` on the component of type C of the named object; a missing
/// object or component, or a refusal, becomes a warning and the run goes on.
template <class C, class Act>
void UiAction(Scene& scene, const std::string& where, std::string_view verb,
              const std::string& object, const char* typeName, Act act) {
  const std::string prefix = fmt::format("{}: {} \"{}\"", where, verb, object);
  GameObject* target = FindTarget(scene, object);
  if (target == nullptr) {
    Log::Warning(
        fmt::format("{}: no object of that name or path in scene \"{}\"", prefix, scene.name()));
    return;
  }
  C* component = target->GetComponent<C>();
  if (component == nullptr) {
    Log::Warning(fmt::format("{}: {} has no {}", prefix, target->Path(), typeName));
    return;
  }
  if (act(*component)) return;
  if (!target->activeInHierarchy()) {
    Log::Warning(fmt::format("{}: {} is inactive", prefix, target->Path()));
  } else if (!component->enabled()) {
    Log::Warning(fmt::format("{}: the {} of {} is disabled", prefix, typeName, target->Path()));
  } else {
    Log::Warning(
        fmt::format("{}: the {} of {} is not interactable", prefix, typeName, target->Path()));
  }
}

}  // namespace

void ApplyAppSettings(const nlohmann::json& settings, AppSettings& app) {
  if (!settings.is_object()) return;
  if (const auto cloud = settings.find("cloud"); cloud != settings.end() && cloud->is_object()) {
    const auto backend = cloud->find("backend");
    const auto url = cloud->find("url");
    if (backend != cloud->end() && *backend == "nats" && url != cloud->end() && url->is_string()) {
      app.cloudEndpoint = url->get<std::string>();
    }
  }
  if (const auto page = settings.find("privacyPage"); page != settings.end() && page->is_string()) {
    app.privacyPageUrl = page->get<std::string>();
  }
  if (const auto dev = settings.find("developmentBuild");
      dev != settings.end() && dev->is_boolean()) {
    app.isDevelopmentBuild = dev->get<bool>();
  }
}

GameSession::GameSession(HeadlessOptions options, std::ostream* trace)
    : options_(std::move(options)), traceOut_(trace) {}

GameSession::~GameSession() {
  RemoveSink();
  keyboard_.reset();
  // The scene unloads first: its components may still write preferences.
  engine_.reset();
  cloud_.reset();
  if (store_) {
    // Nobody is left to return the failure to: say it, as Finish would.
    if (Status flushed = store_->Flush(); !flushed) {
      Log::Error("cannot write the preference store: " + flushed.error());
    }
    Prefs::Uninstall(store_.get());
  }
}

void GameSession::RemoveSink() {
  if (sinkId_ != 0) Log::RemoveSink(sinkId_);
  sinkId_ = 0;
}

Status GameSession::Setup() {
  assert(!engine_ && "Setup runs once");
  engine_ = std::make_unique<Engine>();
  Engine& engine = *engine_;
  SetUpGame(engine);
  engine.random().Seed(options_.seed);
  engine.measureFrameTimes = options_.timings;

  // The sink goes in first so that even the store's messages reach the trace.
  if (traceOut_ != nullptr) {
    trace_ = std::make_unique<TraceWriter>(*traceOut_, engine);
    sinkId_ = Log::AddSink([this](const LogEntry& entry) { trace_->LogLine(entry); });
    engine.AddSceneLoadedHook([this](const std::string& name) { trace_->SceneLoaded(name); });
  }

  if (Status s = engine.catalog().AddDirectory(options_.scenesDir); !s) return s;

  // Errors while the stores and the cloud start (a damaged store set aside, say) are for the
  // player too, not only for the trace: Notices() hands them to standard error.
  struct NoticeSink {
    int id;
    ~NoticeSink() { Log::RemoveSink(id); }
  };
  auto noticeSink =
      std::make_unique<NoticeSink>(NoticeSink{Log::AddSink([this](const LogEntry& entry) {
        if (entry.level == LogLevel::Error) notices_.push_back(entry.text);
      })});

  if (options_.dataDir) {
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(PrefsFileIn(*options_.dataDir));
    if (!store) return Error{"cannot open the preference store: " + store.error()};
    store_ = std::move(store.value());
  } else {
    store_ = PrefsStore::InMemory();
  }
  Prefs::Install(store_.get());

  // The cloud tree, push messages and the device id, as the settings choose them (drained
  // each frame by SetUpGame's AttachCloudToFrameLoop).
  Result<std::unique_ptr<CloudServices>> cloud = StartCloudServices(
      options_.settings.values, options_.settings.path.parent_path(), options_.dataDir);
  if (!cloud) {
    // A settings error names the file it came from.
    std::string message = cloud.error();
    if (!options_.settings.path.empty() && message.rfind("settings: ", 0) == 0) {
      message = options_.settings.path.string() + ": " + message.substr(10);
    }
    return Error{message};
  }
  cloud_ = std::move(cloud.value());
  ApplyAppSettings(options_.settings.values, engine.settings());
  noticeSink.reset();

  // The simulated device, from --device or its defaults; a bad profile stops
  // the run before anything plays.
  Result<DeviceProfile> profile =
      options_.device.path.empty()
          ? Result<DeviceProfile>(DeviceProfile())
          : DeviceProfile::FromJson(options_.device.values, options_.device.path.string());
  if (!profile) return Error{profile.error()};
  if (Status s = ConfigureSimulatedDevice(profile.value()); !s) return s;

  for (const InputEvent& event : options_.input.events) {
    schedule_.emplace_back(event.FrameAt(options_.fps), &event);
  }
  std::stable_sort(schedule_.begin(), schedule_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  if (!options_.record.empty()) {
    recordFile_.open(options_.record, std::ios::binary | std::ios::trunc);
    if (!recordFile_) {
      return Error{options_.record.string() + ": cannot write the recording (--record)"};
    }
    recorder_ = std::make_unique<InputRecorder>(recordFile_);
  }
  keyboard_ = std::make_unique<KeyboardPlay>(engine);
  engine.sampleInput = [this] {
    ApplyDueEvents();
    for (const WalkAction& walk : pendingWalks_) ApplyWalk(walk);
    pendingWalks_.clear();
    if (screen_) engine_->input().SetScreenSize(*screen_);
    if (recorder_) recorder_->Capture(framesRun_ + 1, engine_->input(), KeyboardPlay::kTouchId);
    keyboard_->Apply();
  };
  engine.AddFrameEndHook([this] { store_->MaybeWriteBack(engine_->time().unscaledTime); });
  engine.AddFrameEndHook([this] {
    // Snapshots asked for in this frame show its end state.
    for (; pendingSnapshots_ > 0; --pendingSnapshots_) {
      if (trace_) trace_->Snapshot(engine_->scene());
    }
  });

  if (Status s = engine.LoadSceneNow(options_.scene); !s) {
    return Error{fmt::format("cannot load scene \"{}\": {}", options_.scene, s.error())};
  }
  ready_ = true;
  return {};
}

bool GameSession::Running() const {
  return ready_ && engine_ && !engine_->settings().quitRequested && framesRun_ < options_.frames;
}

bool GameSession::Step() { return Step(1.0 / options_.fps); }

bool GameSession::Step(double realSeconds) {
  if (!Running()) return false;
  engine_->Frame(realSeconds);
  ++framesRun_;
  if (options_.timings) timings_.Add(engine_->lastFrameTimings());
  return Running();
}

void GameSession::Key(const std::string& name, bool down) {
  // A key with no name the input script knows (a media key) is played but not recorded, so
  // the recording always plays back.
  if (recorder_ && IsKeyName(name))
    recorder_->Event(framesRun_ + 1, {{"key", name}, {"down", down}});
  keyboard_->Key(name, down);
}

void GameSession::RecordEvent(const nlohmann::ordered_json& event) {
  if (recorder_) recorder_->Event(framesRun_ + 1, event);
}

void GameSession::Walk(float eastMetres, float northMetres) {
  pendingWalks_.push_back({eastMetres, northMetres});
}

void GameSession::ApplyWalk(const WalkAction& walk) {
  RecordEvent({{"walk", {{"east", walk.east}, {"north", walk.north}}}});
  LocationService::Walk(walk.east, walk.north);
}

void GameSession::ApplyDueEvents() {
  // Called inside Frame, after the frame counter moved on: this is frame framesRun_ + 1.
  const int64_t frame = framesRun_ + 1;
  for (; nextEvent_ < schedule_.size() && schedule_[nextEvent_].first <= frame; ++nextEvent_) {
    Apply(*schedule_[nextEvent_].second);
  }
}

void GameSession::Apply(const InputEvent& event) {
  Engine& engine = *engine_;
  Input& input = engine.input();
  Scene& scene = engine.scene();
  const std::string where = Where(options_.input, event);
  std::visit(
      Overloaded{
          [&](const TouchAction& a) { input.SetTouch(a.id, a.phase, a.position); },
          [&](const MouseAction& a) {
            input.SetMousePosition(a.position);
            if (a.button) input.SetMouseButton(*a.button, a.down);
          },
          [&](const KeyAction& a) { Key(a.name, a.down); },
          [&](const AxisAction& a) {
            RecordEvent({{"axis", a.name}, {"value", a.value}});
            input.SetAxis(a.name, a.value);
          },
          [&](const ClickAction& a) {
            RecordEvent({{"click", a.object}});
            UiAction<Button>(scene, where, "click", a.object, "Button",
                             [](Button& b) { return b.Click(); });
          },
          [&](const TypeAction& a) {
            RecordEvent({{"type", {{"field", a.field}, {"text", a.text}}}});
            UiAction<InputField>(scene, where, "type into", a.field, "InputField",
                                 [&](InputField& f) { return f.Type(a.text); });
          },
          [&](const ToggleAction& a) {
            RecordEvent({{"toggle", {{"object", a.object}, {"value", a.value}}}});
            UiAction<Toggle>(scene, where, "toggle", a.object, "Toggle",
                             [&](Toggle& t) { return t.Change(a.value); });
          },
          [&](const JoystickAction& a) {
            RecordEvent({{"joystick", {{"object", a.object}, {"x", a.value.x}, {"y", a.value.y}}}});
            // The stick keeps its value until the next joystick event.
            UiAction<Joystick>(scene, where, "joystick", a.object, "Joystick", [&](Joystick& j) {
              if (!j.isActiveAndEnabled()) return false;
              j.SetValue(a.value);
              return true;
            });
          },
          [&](const WalkAction& a) { ApplyWalk(a); },
          [&](const ScreenAction& a) { screen_ = a.size; },
          [&](const SnapshotAction&) {
            RecordEvent({{"snapshot", true}});
            ++pendingSnapshots_;
          },
          [&](const QuitAction&) { engine.Quit(); },
      },
      event.action);
}

Status GameSession::Finish() {
  assert(ready_ && engine_ && "Finish follows a successful Setup, once");
  ready_ = false;
  if (!engine_->settings().quitRequested && nextEvent_ < schedule_.size()) {
    const InputScript& script = options_.input;
    Log::Warning(fmt::format(
        "{}: {} event(s) from line {} on come after the last frame ({}) and were not applied",
        script.file.empty() ? "input script" : script.file, schedule_.size() - nextEvent_,
        schedule_[nextEvent_].second->line, framesRun_));
  }
  if (recorder_) {
    // The replay ends where this run did, with a quit as this one did (a
    // run that ended at its frame limit replays with the same --frames).
    if (engine_->settings().quitRequested) recorder_->Quit(framesRun_);
    recorder_.reset();
    recordFile_.close();
    if (!recordFile_)
      Log::Error(options_.record.string() + ": the recording could not be written in full");
  }
  if (trace_) {
    if (engine_->settings().quitRequested) trace_->Quit();
    trace_->Snapshot(engine_->scene());
    trace_->End(framesRun_);
  }
  RemoveSink();
  trace_.reset();
  keyboard_.reset();
  // The scene unloads first: its components may still write preferences.
  engine_.reset();
  cloud_.reset();
  Status flushed = store_->Flush();
  Prefs::Uninstall(store_.get());
  store_.reset();
  if (!flushed) return Error{"cannot write the preference store: " + flushed.error()};
  return {};
}

int GameSession::Run(std::ostream& err) {
  interruptedBy = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  Status set = Setup();
  for (const std::string& notice : notices_) err << "morvelle: " << notice << '\n';
  if (!set) {
    err << "morvelle: " << set.error() << '\n';
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  while (interruptedBy == 0 && Step()) {
    if (options_.realtime) {
      // The next frame is due framesRun_ / fps seconds after the start.
      std::this_thread::sleep_until(
          start +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(static_cast<double>(framesRun_) / options_.fps)));
    }
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const int interrupted = interruptedBy;
  if (interrupted != 0) {
    Log::Info(fmt::format("interrupted after frame {}: the run ends here", framesRun_));
  }
  if (options_.timings) err << "morvelle: " << timings_.Summary() << '\n';
  if (Status s = Finish(); !s) {
    err << "morvelle: " << s.error() << '\n';
    return 1;
  }
  // The shell's convention for a run ended by a signal: 128 + its number.
  return interrupted != 0 ? 128 + interrupted : 0;
}

}  // namespace morvelle
