// Coins and the magnet.
//
// CoinScript: a coin that flies to the runner once it enters the "Coin
// Detector" while the magnet is on, and disappears at the "Player Bubble".
// CoinMove: counts the coin (moneyAmount + 1) at the "Player Bubble"; with
// `pull` set it also pulls the coin towards the runner every frame.
// CoinMagnet: the magnet state; each OnMagnet keeps it on for magnetTime
// seconds from that call, and the first of them to run out switches it off.
// Magnet: the magnet pickup. RotateCoins: spins a coin about its up axis.
//
// Hooks: trigger enter, Tick, Start; CoinMagnet OnCreate.
#pragma once

#include <limits>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace morvelle {

class ComponentRegistry;

class CoinScript : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  bool moveCoin = false;
  Ref<GameObject> playerTransform;
  float moveSpeed = 1.0f;

  void Start() override;
  void Tick() override;
  void OnTriggerEnter(Collider& other) override;
};

class CoinMove : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<CoinScript> coinScript;
  Ref<GameObject> playerTransform;
  /// Pull the coin towards the runner every frame (at coinScript's moveSpeed).
  bool pull = true;

  void Start() override;
  void Tick() override;
  void OnTriggerEnter(Collider& other) override;

 private:
  bool counted_ = false;
};

class CoinMagnet : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  bool isMagnet = false;
  int magnetTime = 5;

  static Ref<CoinMagnet> Instance;

  void OnCreate() override { Instance = this; }
  void OnMagnet();

 private:
  Routine ActivateCoin();
};

class Magnet : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

class RotateCoins : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  float rotationSpeed = 15.0f;
  void Tick() override;

 private:
  float turnDegrees_ = std::numeric_limits<float>::quiet_NaN();
  Quat turn_;  ///< by turnDegrees_ about the up axis
};

/// Moves `coin` straight towards `player` by at most speed × seconds, landing
/// exactly on it when the rest of the way is no longer than that.
void PullCoin(GameObject& coin, const GameObject& player, float speed, float seconds);

}  // namespace morvelle
