/*
 * Feeds the controller on the same object from whichever scene is loaded: joystick and tap in the
 * main room, sideways axis and swipe in the tunnel. The frame tick gathers input, derives the move
 * direction and updates the animator; the physics step then uses that state to move and turn the
 * body. Start must find the controller first, since each of these hooks does nothing without it.
 */
#include "hub/avatar/third_person_input.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "runner/speed_up_time_manager.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"
#include "session/scene_names.h"

namespace morvelle {

Ref<ThirdPersonInput> ThirdPersonInput::Instance;

void ThirdPersonInput::OnCreate() {
  Instance = this;
  engine().settings().orientation = ScreenOrientation::LandscapeLeft;
}

void ThirdPersonInput::Start() {
  cc = GetComponent<ThirdPersonController>();
  // Init comes before the first UpdateMotor call, which PhysicsTick makes only once cc is set.
  if (ThirdPersonController* c = cc.get()) c->Init();
  if (engine().IsSceneLoaded(kMainRoomScene)) {
    if (GameObject* o = scene().Find("Joystick")) Leftjoystick = o->GetComponent<Joystick>();
    if (GameObject* o = scene().Find("TouchField")) TouchField = o->GetComponent<FixedTouchField>();
  }
}

void ThirdPersonInput::PhysicsTick() {
  ThirdPersonController* c = cc.get();
  if (c == nullptr) return;
  c->UpdateMotor();
  // The order matters: this call may set isStrafing, which the rotation step then reads.
  c->ControlLocomotionType();
  c->ControlRotationType();
}

void ThirdPersonInput::Tick() {
  if (cc.get() == nullptr) return;
  // Input comes first because CameraInput builds the move direction from it, and the animator
  // comes last so that it shows this tick's strafe, sprint and jump changes. The helpers
  // dereference cc unchecked and rely on the test above.
  MoveInput();
  CameraInput();
  StrafeInput();
  SprintInput();
  JumpInput();
  cc->UpdateAnimator();
}

void ThirdPersonInput::OnAnimatorMove() {
  if (ThirdPersonController* c = cc.get()) c->ControlAnimatorRootMotion();
}

void ThirdPersonInput::MoveInput() {
  ThirdPersonController& c = *cc;
  if (engine().IsSceneLoaded(kMainRoomScene)) {
    // With no joystick found, the input keeps its previous value.
    if (const Joystick* stick = Leftjoystick.get()) {
      c.input.z = stick->Vertical();
      c.input.x = stick->Horizontal();
    }
  } else if (engine().IsSceneLoaded(kTunnelScene)) {
    c.input.x = engine().input().GetAxis(horizontalInput);
    // The tunnel run always goes forward; the player steers only sideways.
    c.input.z = 1.0f;
  }
}

void ThirdPersonInput::CameraInput() {
  // Searched for on each tick until a main camera turns up, so one that appears after Start is
  // still picked up.
  if (cameraMain.get() == nullptr) {
    if (Camera* main = Camera::Main(scene())) {
      cameraMain = main;
      // Set together with cameraMain, as ControlRotationType takes the camera's facing from it.
      cc->rotateTarget = &main->gameObject();
    } else {
      Log::Info("Missing a Camera with the tag MainCamera, please add one.");
    }
  }
  if (const Camera* main = cameraMain.get()) cc->UpdateMoveDirection(&main->transform());
}

void ThirdPersonInput::StrafeInput() {
  if (engine().input().GetKeyDown(strafeInput)) cc->Strafe();
}

void ThirdPersonInput::SprintInput() {
  const Input& in = engine().input();
  if (in.GetKeyDown(sprintInput)) {
    cc->Sprint(true);
  } else if (in.GetKeyUp(sprintInput)) {
    cc->Sprint(false);
  }
}

bool ThirdPersonInput::JumpConditions() const {
  const ThirdPersonController& c = *cc;
  // The slope test is strict: ground at exactly slopeLimit already refuses the jump.
  return c.isGrounded && c.GroundAngle() < c.slopeLimit && !c.isJumping && !c.stopMove;
}

void ThirdPersonInput::JumpInput() {
  if (engine().IsSceneLoaded(kTunnelScene)) {
    const Swipe* swipe = Swipe::Instance.get();
    const SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get();
    const bool flying = flight != nullptr && flight->isFly;
    // A missing swipe detector rules the jump out, whereas a missing flight manager merely counts
    // as not flying.
    if (swipe != nullptr && swipe->swipeUp && JumpConditions() && !flying) cc->Jump();
  } else if (engine().IsSceneLoaded(kMainRoomScene)) {
    const TapScript* tap = TapScript::TAP.get();
    if (tap != nullptr && tap->tap && JumpConditions()) cc->Jump();
  }
}

void ThirdPersonInput::Register(ComponentRegistry& registry) {
  registry.Register<ThirdPersonInput>("ThirdPersonInput")
      .Field("horizontalInput", &ThirdPersonInput::horizontalInput)
      .Field("verticallInput", &ThirdPersonInput::verticallInput)
      .Field("jumpInput", &ThirdPersonInput::jumpInput)
      .Field("strafeInput", &ThirdPersonInput::strafeInput)
      .Field("sprintInput", &ThirdPersonInput::sprintInput);
}

}  // namespace morvelle
