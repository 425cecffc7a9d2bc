/*
 * Moves coins towards the player, counts them and runs the magnet. The magnet pickup calls
 * OnMagnet on CoinMagnet::Instance, whose isMagnet flag CoinScript checks when a coin enters the
 * detector. CoinScript and CoinMove both move coins through PullCoin and both react to the "Player
 * Bubble", but only CoinMove adds to moneyAmount.
 */
#include "runner/coins.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/core/time.h"
#include "platform/physics/collider.h"
#include "runner/runner_movement.h"
#include "runner/score.h"

namespace morvelle {
namespace {

GameObject* FindPlayer(const Component& c) { return c.scene().FindWithTag("Player"); }

}  // namespace

// Names the CoinMagnet created last, since each OnCreate overwrites it. Users must cope with null
// when a scene has none.
Ref<CoinMagnet> CoinMagnet::Instance;

void PullCoin(GameObject& coin, const GameObject& player, float speed, float seconds) {
  Transform& t = coin.transform();
  // Scaling by the frame's seconds keeps the pace even: speed 10 over 0.02 seconds moves the coin
  // at most 0.2.
  t.SetPosition(MoveTowards(t.Position(), player.transform().Position(), speed * seconds));
}

void CoinScript::Start() { playerTransform = FindPlayer(*this); }

void CoinScript::Tick() {
  if (!moveCoin) return;
  if (const GameObject* player = playerTransform.get()) {
    PullCoin(gameObject(), *player, moveSpeed, time().deltaTime);
  }
}

void CoinScript::OnTriggerEnter(Collider& other) {
  const CoinMagnet* magnet = CoinMagnet::Instance.get();
  // Decided at the moment of entry: a coin already inside the detector when the magnet comes on
  // does not start moving until it enters again.
  moveCoin =
      other.gameObject().CompareTag("Coin Detector") && magnet != nullptr && magnet->isMagnet;
  if (other.gameObject().CompareTag("Player Bubble")) scene().Destroy(gameObject());
}

void CoinMove::Start() {
  coinScript = GetComponent<CoinScript>();
  playerTransform = FindPlayer(*this);
}

// Needs a CoinScript on the same coin, whose moveSpeed it borrows. This step is separate from
// CoinScript's own, so a coin with both pull and moveCoin set takes two steps a frame.
void CoinMove::Tick() {
  if (!pull) return;
  const CoinScript* script = coinScript.get();
  const GameObject* player = playerTransform.get();
  if (script != nullptr && player != nullptr) {
    PullCoin(gameObject(), *player, script->moveSpeed, time().deltaTime);
  }
}

void CoinMove::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player Bubble")) return;
  // A coin whose destroy is already on its way has been counted.
  if (counted_) return;
  // The cat runs on behind the end menu, but the run has ended: no more rewards.
  const RunnerMovement* runner = RunnerMovement::Hal.get();
  // A missing runner counts as alive, so coins still pay in a scene without one.
  if (runner != nullptr && runner->isDead) return;
  // Set before Destroy, so another trigger entry before the coin is gone cannot pay twice.
  counted_ = true;
  ++GameControlScript::moneyAmount;
  scene().Destroy(gameObject());
}

void CoinMagnet::OnMagnet() { StartRoutine(ActivateCoin()); }

// Each call waits on its own. With magnetTime 5, calls at 0 and 3 seconds leave the magnet on
// until second 5, when the first routine clears the flag.
Routine CoinMagnet::ActivateCoin() {
  isMagnet = true;
  co_await WaitSeconds(magnetTime);
  isMagnet = false;
}

void Magnet::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (CoinMagnet* magnet = CoinMagnet::Instance.get()) {
    magnet->OnMagnet();
  } else {
    Log::Warning(Describe() + ": no CoinMagnet in the scene");
  }
}

void RotateCoins::Tick() {
  // Frames of one length turn by the same angle: its quaternion is made once.
  const float degrees = rotationSpeed * time().deltaTime;
  // turnDegrees_ starts as NaN, which equals nothing, so the first frame always builds turn_. At
  // 15 degrees a second, a 0.02 second frame turns the coin by 0.3 degrees.
  if (!(degrees == turnDegrees_)) {
    turnDegrees_ = degrees;
    turn_ = Quat::AngleAxis(degrees, Vec3::Up());
  }
  Transform& t = transform();
  t.SetLocalRotation(t.LocalRotation() * turn_);
}

void CoinScript::Register(ComponentRegistry& registry) {
  registry.Register<CoinScript>("CoinScript").Field("moveSpeed", &CoinScript::moveSpeed);
}

void CoinMove::Register(ComponentRegistry& registry) {
  registry.Register<CoinMove>("CoinMove").Field("pull", &CoinMove::pull);
}

void CoinMagnet::Register(ComponentRegistry& registry) {
  registry.Register<CoinMagnet>("CoinMagnet")
      .Field("magnetTime", &CoinMagnet::magnetTime)
      .Method("OnMagnet", &CoinMagnet::OnMagnet);
}

void Magnet::Register(ComponentRegistry& registry) { registry.Register<Magnet>("Magnet"); }

void RotateCoins::Register(ComponentRegistry& registry) {
  registry.Register<RotateCoins>("RotateCoins").Field("rotationSpeed", &RotateCoins::rotationSpeed);
}

}  // namespace morvelle
