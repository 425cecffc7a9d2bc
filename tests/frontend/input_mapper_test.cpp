// Synthetic SDL events through the mapper into the input model, frame by frame.
#include "frontend/input_mapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/game.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "runner/swipe.h"

namespace morvelle::frontend {
namespace {

// Names the key by keycode only; no scancode is filled in.
SDL_Event Key(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  return e;
}

// Positions are window pixels with y growing downwards, as SDL reports them. `which` tells a real
// mouse from the events SDL makes up out of touches, marked SDL_TOUCH_MOUSEID.
SDL_Event MouseButtonEvent(bool down, int x, int y, uint8_t button = SDL_BUTTON_LEFT,
                           Uint32 which = 0) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.which = which;
  return e;
}

// Sets the absolute position only; a test of the locked cursor adds xrel and yrel itself.
SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.which = which;
  return e;
}

// Finger positions are fractions of the window, 0 to 1 from the top left, and not pixels.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// An 800×600 window; each Frame starts an input frame and applies the queue.
class Mapping : public ::testing::Test {
 protected:
  // Both size pairs are equal, so the expected positions differ from the event positions only in
  // the direction of y.
  explicit Mapping(bool mouseAsTouch = true) : mapper(mouseAsTouch) {
    mapper.SetWindowSize(800, 600, 800, 600);
  }
  // Handle only collects events in the mapper; the input model changes at Apply, which has to come
  // after BeginFrame. Calling this with no events still passes a frame, and the tests use that to
  // see what was held over.
  void Frame(const std::vector<SDL_Event>& events = {}) {
    for (const SDL_Event& e : events) mapper.Handle(e);
    input.BeginFrame();
    mapper.Apply(input);
    input.UpdateAxes(1.0f / 60.0f);
  }
  InputMapper mapper;
  Input input;
};

TEST_F(Mapping, KeysDriveTheNamedAxesAndButtons) {
  struct Case {
    SDL_Keycode key;
    const char* axis;
    float raw;
  };
  const Case cases[] = {
      {SDLK_d, "Horizontal", 1},   {SDLK_LEFT, "Horizontal", -1}, {SDLK_w, "Vertical", 1},
      {SDLK_DOWN, "Vertical", -1}, {SDLK_SPACE, "Jump", 1},       {SDLK_LCTRL, "Dash", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    Frame({Key(c.key, true)});
    EXPECT_EQ(input.GetAxisRaw(c.axis), c.raw);
    // Each key is let go before the next case, since D and the left arrow share one axis and would
    // otherwise act on it together.
    Frame({Key(c.key, false)});
    EXPECT_EQ(input.GetAxisRaw(c.axis), 0.0f);
  }
  Frame({Key(SDLK_LSHIFT, true), Key(SDLK_TAB, true)});
  EXPECT_TRUE(input.GetKeyDown("left shift"));
  EXPECT_TRUE(input.GetKeyDown("tab"));
}

TEST_F(Mapping, APressAndReleaseInOneFrameAreSplitAcrossTwo) {
  // Applied at once, the two events would cancel out and a quick tap would be lost. The press is
  // shown in this frame and the release is held back for the empty one below.
  Frame({Key(SDLK_SPACE, true), Key(SDLK_SPACE, false)});
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_TRUE(input.GetButton("Jump"));
  Frame();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  EXPECT_FALSE(input.GetButton("Jump"));
}

TEST_F(Mapping, KeyRepeatsAndKeysTakenByTheUiDoNotReachTheGame) {
  SDL_Event repeat = Key(SDLK_a, true);
  repeat.key.repeat = 1;
  Frame({repeat});
  EXPECT_FALSE(input.GetKey("a"));
  // The second argument marks the mouse as taken and the third the keyboard, so only the keyboard
  // is claimed here.
  mapper.Handle(Key(SDLK_a, true), false, /*keyboardTaken=*/true);
  Frame();
  EXPECT_FALSE(input.GetKey("a"));
}

// With the cursor locked SDL reports motion only as xrel/yrel (its x/y stay
// put); the look axes read that motion, and a click does not move the view.
TEST_F(Mapping, ALockedCursorTurnsItsRelativeMotionIntoTheMouseAxes) {
  mapper.SetRelativeMouse(true);
  Frame();
  SDL_Event move = MouseMotion(400, 300);
  move.motion.xrel = 10;
  move.motion.yrel = -5;  // up on the screen
  Frame({move});
  // Ten pixels give 1.0, a tenth per pixel. The sign of y is flipped: -5 on the screen, which is
  // up, gives +0.5.
  EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f);
  EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), 0.5f);
  // The click lies far from the last reported position of 400, 300. If its position counted as
  // motion, the view would jump.
  Frame({MouseButtonEvent(true, 790, 10, SDL_BUTTON_RIGHT)});
  EXPECT_TRUE(input.GetMouseButtonDown(1));
  EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f);
  EXPECT_EQ(input.GetAxis("Mouse Y"), 0.0f);
}

TEST_F(Mapping, AMouseDragIsATouchWithPixelsFromTheBottomLeft) {
  // SDL's y of 100 from the top becomes 600 - 100 = 500 from the bottom. The touch then goes
  // through Began, Moved, Stationary and Ended, one phase a frame, and leaves the list in the
  // frame after Ended.
  Frame({MouseButtonEvent(true, 600, 100)});
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(input.GetTouch(0).position, (Vec2{600, 500}));
  EXPECT_FALSE(input.GetMouseButton(0)) << "a touch, not also a click";
  Frame({MouseMotion(500, 100)});
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(input.GetTouch(0).deltaPosition, (Vec2{-100, 0}));
  Frame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);
  Frame({MouseButtonEvent(false, 500, 100)});
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  Frame();
  EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(Mapping, AClickInOneFrameStillBeginsBeforeItEnds) {
  // Like a key tap, the release waits a frame, so that this one touch is seen to begin before it
  // ends.
  Frame({MouseButtonEvent(true, 10, 10), MouseButtonEvent(false, 10, 10)});
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  Frame();
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
}

TEST_F(Mapping, TouchScreenFingersGetSmallIdsAndTheirMouseEchoesAreDropped) {
  // SDL's ids 9001 and 42 become 0 and 1. The fractions scale to the window with y turned over:
  // 0.5, 0.5 is 400, 300 and 0.25, 0 is 200, 600. The two echoes carry the touch mouse id and must
  // add neither a third touch nor a mouse position.
  Frame({Finger(SDL_FINGERDOWN, 9001, 0.5f, 0.5f), Finger(SDL_FINGERDOWN, 42, 0.25f, 0.0f),
         MouseButtonEvent(true, 400, 300, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
         MouseMotion(1, 1, SDL_TOUCH_MOUSEID)});
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  EXPECT_EQ(input.GetTouch(0).position, (Vec2{400, 300}));
  EXPECT_EQ(input.GetTouch(1).fingerId, 1);
  EXPECT_EQ(input.GetTouch(1).position, (Vec2{200, 600}));
  EXPECT_EQ(input.mousePosition(), (Vec2{})) << "the echo did not move the mouse";
  // The first finger lifts; a new one takes the free id 0.
  Frame({Finger(SDL_FINGERUP, 9001, 0.5f, 0.5f)});
  // The finger that stayed down is now first in the list, so the newcomer sits at index 1 with id
  // 0. Index and finger id are not interchangeable.
  Frame({Finger(SDL_FINGERDOWN, 7, 0.1f, 0.1f)});
  ASSERT_EQ(input.touchCount(), 2);
  EXPECT_EQ(input.GetTouch(1).fingerId, 0);
}

TEST_F(Mapping, LosingTheFocusLetsGoOfEverything) {
  Frame({Key(SDLK_w, true), MouseButtonEvent(true, 5, 5), Finger(SDL_FINGERDOWN, 3, 0.2f, 0.2f)});
  // The releases reach the input model with the next Apply. Touches finish as Canceled and not
  // Ended, so that losing the focus is not taken for a finger being lifted.
  mapper.ReleaseAll();
  Frame();
  EXPECT_FALSE(input.GetKey("w"));
  for (const Touch& t : input.touches()) EXPECT_EQ(t.phase, TouchPhase::Canceled);
}

// The same fixture with touch emulation off, so a left press stays a mouse button.
class MouseMapping : public Mapping {
 protected:
  MouseMapping() : Mapping(false) {}
};

TEST_F(MouseMapping, WithoutTouchEmulationTheButtonsAreMouseButtons) {
  Frame({MouseButtonEvent(true, 100, 100), MouseButtonEvent(true, 100, 100, SDL_BUTTON_RIGHT)});
  EXPECT_TRUE(input.GetMouseButtonDown(0));
  EXPECT_TRUE(input.GetMouseButton(1));
  EXPECT_EQ(input.touchCount(), 0);
  EXPECT_EQ(input.mousePosition(), (Vec2{100, 500}));
  mapper.Handle(MouseButtonEvent(true, 1, 1, SDL_BUTTON_MIDDLE), /*mouseTaken=*/true);
  Frame();
  EXPECT_FALSE(input.GetMouseButton(2)) << "a press on the overlay is the overlay's";
}

// The runner's swipe recogniser, fed by the mapper through the engine's input phase.
class SwipeByMouse : public ::testing::TestWithParam<bool> {};

TEST_P(SwipeByMouse, AMouseDragOnTheRightHalfIsASwipeLeft) {
  Engine engine;
  SetUpGame(engine);
  InputMapper mapper(GetParam());
  mapper.SetWindowSize(800, 600, 800, 600);
  // Here the engine calls Apply in its own input phase, so events must be handed to the mapper
  // before engine.Frame.
  engine.sampleInput = [&] { mapper.Apply(engine.input()); };
  SceneFile file;
  file.name = "Test";
  ASSERT_TRUE(engine.LoadSceneFile(file));
  Swipe& swipe = engine.scene().CreateObject("Swipe").AddComponent<Swipe>();
  // Runs the new component for one frame before the press arrives.
  engine.Frame(1.0 / 60);

  bool left = false;
  // The pointer goes from 700 to 560, 140 pixels to the left with 5 of drift, and stays on the
  // right half, beyond 400. The empty last frame leaves room for a swipe reported after the
  // release.
  const std::vector<std::vector<SDL_Event>> frames = {{MouseButtonEvent(true, 700, 300)},
                                                      {MouseMotion(660, 300)},
                                                      {MouseMotion(600, 302)},
                                                      {MouseMotion(560, 305)},
                                                      {MouseButtonEvent(false, 560, 305)},
                                                      {}};
  for (const auto& events : frames) {
    for (const SDL_Event& e : events) mapper.Handle(e);
    engine.Frame(1.0 / 60);
    // Gathered over the frames, because the recogniser may report the swipe in one of them and not
    // in the last.
    left |= swipe.SwipeLeft();
    EXPECT_FALSE(swipe.SwipeRight() || swipe.SwipeUp() || swipe.SwipeDown());
  }
  EXPECT_TRUE(left);
}

// Runs the drag with touch emulation off and on; the recogniser has to give the same answer for
// both.
INSTANTIATE_TEST_SUITE_P(AsTouchAndAsMouse, SwipeByMouse, ::testing::Bool());

}  // namespace
}  // namespace morvelle::frontend
