/*
 * Steers the runner between lanes, slides it under obstacles and ends the run. Tick turns the
 * flags on Swipe::Instance into a lane or a slide, and stopSlide undoes the slide after a delay. A
 * contact only marks the runner dead; LateTick sees the mark, or a fall, and calls Death, which
 * tells Score. SlideCrouch follows the slide through the animator's "IsSliding" flag alone.
 */
#include "runner/runner_movement.h"

#include "hub/avatar/wall_run_ctrl.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/time.h"
#include "runner/score.h"
#include "runner/speed_up_time_manager.h"
#include "runner/swipe.h"

namespace morvelle {

// CoinMove reads isDead through this reference to stop paying for coins once the run has ended.
Ref<RunnerMovement> RunnerMovement::Hal;

void RunnerMovement::Start() {
  lane = 0.0f;
  speed = iniSpeed;
  animator = GetComponent<Animator>();
  // A collider assigned in the scene wins; the object's own is only the fallback.
  if (_capsuleCollider.get() == nullptr) {
    _capsuleCollider = GetComponent<CapsuleCollider>();
    if (_capsuleCollider.get() == nullptr)
      Log::Warning(Describe() + ": no capsule collider to slide with");
  }
}

void RunnerMovement::SetCapsule(float height) {
  if (CapsuleCollider* c = _capsuleCollider.get()) {
    c->SetHeight(height);
    // Half the height as centre keeps the capsule's bottom at local height 0, so it shrinks from
    // the top: height 2 is centred at 1, height 1 at 0.5.
    c->SetCenter({0.0f, height * 0.5f, 0.0f});
  }
}

void RunnerMovement::Tick() {
  const Swipe* swipe = Swipe::Instance.get();
  const bool left = swipe != nullptr && swipe->swipeLeft;
  const bool right = swipe != nullptr && swipe->swipeRight;
  const bool down = swipe != nullptr && swipe->swipeDown;

  if (down) {
    SetCapsule(kSlideHeight);
    if (Animator* a = animator.get()) a->SetBool("IsSliding", true);
    StartRoutine(stopSlide());
  }
  // The lane starts at 0 and moves in whole steps, so it stays within -2 to 2: from -1 a left
  // swipe gives -2, and there the test fails. The limit of 1.9 keeps the comparison clear of the
  // exact end value.
  if (left && lane > -1.9f) lane -= 1.0f;
  if (right) {
    Log::Info("SWIPE RIGHT");
    if (lane < 1.9f) lane += 1.0f;
  }

  // Closes the same fraction of the remaining distance every frame.
  const float t = Clamp01(HorizontalSpeed * time().deltaTime);
  Vec3 p = transform().Position();
  // The lane number is also the target x. With t at 0.2, a move from 0 to lane 1 goes to 0.2, then
  // 0.36. The clamp to 1 makes a very long frame land on the lane instead of passing it.
  p.x += (lane - p.x) * t;
  transform().SetPosition(p);

  const WallRunCtrl* ground = WallRunCtrl::Instance.get();
  // A speed changed in the air reaches speedSprint only once the runner is on the ground.
  if (ground != nullptr && ground->OnGround) speedSprint = speed;
}

Routine RunnerMovement::stopSlide() {
  co_await WaitSeconds(kSlideSeconds);
  SetCapsule(kStandHeight);
  if (Animator* a = animator.get()) a->SetBool("IsSliding", false);
}

void RunnerMovement::LateTick() {
  // isDead stays set, so Death and with it Score::OnDeath run again every frame after the end.
  if (transform().Position().y < kFallLimit || isDead) Death();
}

void RunnerMovement::OnContactBegin(const Collision& contact) {
  if (!contact.gameObject().CompareTag("Obstacle")) return;
  const SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get();
  // Obstacles do not end the run while the runner is flying.
  if (flight != nullptr && flight->isFly) return;
  isDead = true;
}

void RunnerMovement::Death() {
  isDead = true;
  if (Score* score = GetComponent<Score>()) {
    score->OnDeath();
  } else if (!warnedNoScore_) {
    // Death repeats every frame, so this flag keeps the warning to one.
    warnedNoScore_ = true;
    Log::Warning(Describe() + ": no Score on the runner, the run's end is not recorded");
  }
}

void SlideCrouch::Start() {
  animator_ = gameObject().GetComponentInParent<Animator>();
  // Crouching scales from this stored size, not the current one, so repeated slides do not add up.
  standScale_ = transform().LocalScale();
  if (!animator_) Log::Warning(Describe() + ": no Animator above it, the body cannot crouch");
}

void SlideCrouch::LateTick() {
  const Animator* a = animator_.get();
  const bool sliding = a != nullptr && a->GetBool("IsSliding");
  // The scale is written only when the state changes. If the animator goes away mid-slide, sliding
  // reads false and the body stands up again.
  if (sliding == crouched_) return;
  crouched_ = sliding;
  transform().SetLocalScale(sliding
                                ? Vec3(standScale_.x * crouchScale.x, standScale_.y * crouchScale.y,
                                       standScale_.z * crouchScale.z)
                                : standScale_);
}

void RunnerMovement::Register(ComponentRegistry& registry) {
  registry.Register<RunnerMovement>("RunnerMovement")
      .Field("HorizontalSpeed", &RunnerMovement::HorizontalSpeed)
      .Field("iniSpeed", &RunnerMovement::iniSpeed)
      .Field("_capsuleCollider", &RunnerMovement::_capsuleCollider)
      .Method("SetSpeed", &RunnerMovement::SetSpeed)
      .Method("Death", &RunnerMovement::Death);
}

void SlideCrouch::Register(ComponentRegistry& registry) {
  registry.Register<SlideCrouch>("SlideCrouch").Field("crouchScale", &SlideCrouch::crouchScale);
}

}  // namespace morvelle
