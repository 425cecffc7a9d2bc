// One frame of the hub as the game runs it headless: the cat avatar walking
// from the joystick between the walls, with 20 trigger volumes around.
#include <benchmark/benchmark.h>

#include <string>

#include "app/game.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/ui/ui.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

void BM_Hub_Frame(benchmark::State& state) {
  Engine engine;
  SetUpGame(engine);
  if (Status s = engine.catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes"); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  if (Status s = engine.LoadSceneNow(kMainRoomScene); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  Scene& scene = engine.scene();
  // The scene has two portals; these make twenty trigger volumes in all.
  for (int i = 0; i < 18; ++i) {
    GameObject& o = scene.CreateObject("Trigger" + std::to_string(i));
    o.transform().SetPosition({-9.0f + static_cast<float>(i), 1.0f, 20.0f});
    SphereCollider& c = o.AddComponent<SphereCollider>();
    c.isTrigger = true;
  }
  scene.Find("Joystick")->GetComponent<Joystick>()->SetValue({0.3f, 1.0f});
  int frames = 0;
  for (auto _ : state) {
    engine.Frame(1.0 / 60.0);
    // Walk back and forth so the run stays between the walls.
    if (++frames % 300 == 0) {
      Joystick* stick = scene.Find("Joystick")->GetComponent<Joystick>();
      stick->SetValue(-stick->Direction());
    }
  }
  state.counters["objects"] = static_cast<double>(scene.ObjectCount());
}
BENCHMARK(BM_Hub_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
