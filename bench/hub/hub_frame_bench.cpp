// One frame of the hub as the game runs it headless: the cat avatar walking
// from the joystick between the walls, with 20 trigger volumes around.
//   BM_Hub_Frame_Baseline  the hub as it was before it had people: a fixed camera.
//   BM_Hub_Frame           today's hub: three people with names over their heads
//                          and dialogue volumes, the orbit camera, the dialogue
//                          box open and typing.
#include <benchmark/benchmark.h>

#include <string>

#include "app/game.h"
#include "hub/dialogue/dialogue_trigger.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/ui/ui.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

/// `baseline`: the hub room as it was, kept under bench/hub/baseline/ with
/// its own name so the game's code treats it as the hub.
void RunHubFrames(benchmark::State& state, bool baseline) {
  Engine engine;
  SetUpGame(engine);
  const std::string dir =
      std::string(MORVELLE_SOURCE_DIR) + (baseline ? "/bench/hub/baseline" : "/scenes");
  if (Status s = engine.catalog().AddDirectory(dir); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  const bool talk = !baseline;
  if (Status s = engine.LoadSceneNow(kMainRoomScene); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  Scene& scene = engine.scene();
  // Twenty trigger volumes in all, counting the scene's own portals.
  int triggers = 0;
  scene.ForEachObject([&triggers](GameObject& o) {
    for (const Collider* c : o.GetComponents<Collider>()) triggers += c->isTrigger() ? 1 : 0;
  });
  for (int i = triggers; i < 20; ++i) {
    GameObject& o = scene.CreateObject("Trigger" + std::to_string(i));
    o.transform().SetPosition({-9.0f + static_cast<float>(i), 1.0f, 20.0f});
    SphereCollider& c = o.AddComponent<SphereCollider>();
    c.SetIsTrigger(true);
  }
  engine.Frame(1.0 / 60.0);
  DialogueTrigger* fuse = nullptr;
  if (talk) {
    GameObject* volume = scene.Find("Fuse/Talk");
    fuse = volume != nullptr ? volume->GetComponent<DialogueTrigger>() : nullptr;
    if (fuse == nullptr) {
      state.SkipWithError("no Fuse/Talk with a DialogueTrigger");
      return;
    }
    fuse->TriggerDialogue();
  }
  scene.Find("Joystick")->GetComponent<Joystick>()->SetValue({0.3f, 1.0f});
  int frames = 0;
  GameObject* cat = scene.Find("Cat_Player");
  if (cat == nullptr) {
    state.SkipWithError("no Cat_Player in the hub");
    return;
  }
  const Vec3 start = cat->transform().Position();
  float walked = 0.0f;
  Vec3 last = start;
  for (auto _ : state) {
    engine.Frame(1.0 / 60.0);
    ++frames;
    // Walk back and forth so the run stays between the walls.
    if (frames % 300 == 0) {
      Joystick* stick = scene.Find("Joystick")->GetComponent<Joystick>();
      stick->SetValue(-stick->Direction());
    }
    // Keep the box open and typing: a new talk every two seconds.
    if (fuse != nullptr && frames % 120 == 0) fuse->TriggerDialogue();
    if (frames % 60 == 0) {
      const Vec3 now = cat->transform().Position();
      walked += (now - last).Magnitude();
      last = now;
    }
  }
  // A frame in which the cat stands still is not the frame this measures.
  if (frames >= 120 && walked < 0.5f * static_cast<float>(frames) / 60.0f) {
    state.SkipWithError("the cat did not walk");
    return;
  }
  state.counters["walked_m_per_s"] = frames > 0 ? walked * 60.0 / frames : 0.0;
  state.counters["objects"] = static_cast<double>(scene.ObjectCount());
}

void BM_Hub_Frame_Baseline(benchmark::State& state) { RunHubFrames(state, true); }
BENCHMARK(BM_Hub_Frame_Baseline)->Unit(benchmark::kMicrosecond);

void BM_Hub_Frame(benchmark::State& state) { RunHubFrames(state, false); }
BENCHMARK(BM_Hub_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
