/*
 * Places a random artwork when its component starts, spawns copies on new touches, and lets the
 * player resize one selected object. Selecting and scaling are separate components joined by the
 * static PinchScaling::ScaleTransform: a pointer press writes it and PinchScaling::Tick reads it.
 * A pinch works in two stages, one tick storing the finger distance and the scale, later ticks
 * scaling from that stored pair. Spawning depends on Start having found a PlacementManager, whose
 * pose Tick then uses. The Register functions bind the names under which fields are configured.
 */
#include "geo/art_pieces.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<GameObject> PinchScaling::ScaleTransform;

namespace {
// The slots are children 5, 6 and 7 of the manager's object.
constexpr int kFirstSlot = 5;
constexpr int kSlots = 3;
// Below this many pixels two fingers count as one point: no ratio is taken.
constexpr float kMinFingerPixels = 1.0f;
// A pinch never shrinks the selection to nothing (it could not be grown back).
constexpr float kMinPinchRatio = 0.01f;
}  // namespace

void ArtWorkManager::Start() {
  const int children = transform().ChildCount();
  // The sum is 8, so child 7, the last slot, exists once this test passes; an empty template list
  // would leave the second draw nothing to choose from.
  if (ArtworkPrefab.empty() || children < kFirstSlot + kSlots) {
    Log::Error(Describe() + ": needs at least one ArtworkPrefab and " +
               std::to_string(kFirstSlot + kSlots) + " children (has " +
               std::to_string(ArtworkPrefab.size()) + " and " + std::to_string(children) +
               "); no artwork placed");
    return;
  }
  Random& random = engine().random();
  Transform* slot = transform().GetChild(kFirstSlot + random.Range(0, kSlots));
  const TemplateRef& art =
      ArtworkPrefab[static_cast<size_t>(random.Range(0, static_cast<int>(ArtworkPrefab.size())))];
  // The slot only lends its position: the manager's own transform is handed over as the parent,
  // and the slot's rotation is not used.
  if (scene().Instantiate(art, slot->Position(), Quat::Identity(), &transform()) == nullptr) {
    Log::Error(Describe() + ": the chosen artwork template could not be placed");
  }
}

void onClickForScaling::OnPointerDown(const PointerEventData&) {
  // The latest press replaces any earlier selection; releasing the pointer does not clear it.
  PinchScaling::ScaleTransform = &gameObject();
}

void PinchScaling::Tick() {
  GameObject* selected = ScaleTransform.get();
  if (selected == nullptr) return;
  Transform& t = selected->transform();
  const Input& input = engine().input();
  if (input.touchCount() < 2) {
    // The desktop's pinch: left shift and the mouse wheel.
    const float wheel = input.mouseScrollDelta().y;
    if (wheel != 0.0f && input.GetKey("left shift")) {
      // Each wheel movement multiplies the current scale, so notches compound: at a step of 0.1
      // two notches up give 1.1 * 1.1 = 1.21 times the size. Ten notches down in one tick would
      // give a factor of 0, which the floor raises to 0.01.
      t.SetLocalScale(t.LocalScale() * std::max(1.0f + wheel * wheelStep, kMinPinchRatio));
    }
    return;
  }
  const Touch& first = input.GetTouch(0);
  const Touch& second = input.GetTouch(1);
  const float d = Distance(first.position, second.position);
  if (second.phase == TouchPhase::Began || initialFingersDistance < kMinFingerPixels) {
    // A pinch whose second finger landed unseen, or on the first finger's
    // pixel, starts from here instead of dividing by (almost) nothing.
    initialFingersDistance = d;
    initialScale = t.LocalScale();
    return;
  }
  // Scaled from the stored start and not from the current scale, or the ratio would compound on
  // every tick. Fingers that began 200 pixels apart and are now 300 apart give 1.5 times
  // initialScale.
  t.SetLocalScale(initialScale * std::max(d / initialFingersDistance, kMinPinchRatio));
}

void SpawnManager::Start() {
  pcm = scene().FindObjectOfType<PlacementManager>();
  if (!pcm) Log::Error(Describe() + ": the scene has no PlacementManager; taps place nothing");
}

void SpawnManager::Tick() {
  const Input& input = engine().input();
  // Only the first finger's Began phase counts, so holding it down or adding a second finger
  // spawns nothing more.
  if (!pcm || input.touchCount() < 1 || input.GetTouch(0).phase != TouchPhase::Began) return;
  const Transform& at = pcm->transform();
  if (scene().Instantiate(objectToSpawn, at.Position(), at.Rotation()) != nullptr) ++spawned_;
}

void ArtWorkManager::Register(ComponentRegistry& registry) {
  registry.Register<ArtWorkManager>("ArtWorkManager")
      .Field("ArtworkPrefab", &ArtWorkManager::ArtworkPrefab);
}

void onClickForScaling::Register(ComponentRegistry& registry) {
  registry.Register<onClickForScaling>("onClickForScaling");
}

void PinchScaling::Register(ComponentRegistry& registry) {
  registry.Register<PinchScaling>("PinchScaling").Field("wheelStep", &PinchScaling::wheelStep);
}

void SpawnManager::Register(ComponentRegistry& registry) {
  registry.Register<SpawnManager>("SpawnManager")
      .Field("objectToSpawn", &SpawnManager::objectToSpawn);
}

void PlacementManager::Register(ComponentRegistry& registry) {
  registry.Register<PlacementManager>("PlacementManager");
}

void ArtLookAt::Register(ComponentRegistry& registry) { registry.Register<ArtLookAt>("ArtLookAt"); }

void ArtDeals::Register(ComponentRegistry& registry) {
  registry.Register<ArtDeals>("ArtDeals")
      .Field("player", &ArtDeals::player)
      .Field("art", &ArtDeals::art);
}

}  // namespace morvelle
