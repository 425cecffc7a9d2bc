/*
 * Drives the shop screen, the balance bridge and the push-message logger through a headless
 * engine. Each test seeds the preference store, builds or loads a scene, steps frames so the
 * components can run, then compares labels, component fields, stored preferences and log records.
 * The order matters: preferences are written before the components that read them exist, and most
 * effects are checked only after another frame. The last test also plays input into the shop scene
 * and measures how the cat and the camera move.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cloud/data_bridge.h"
#include "cloud/notif.h"
#include "cloud/shop_control_script.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"
#include "tests/cloud/cloud_fixture.h"
#include "tests/support/input_frames.h"

namespace morvelle::testing {
namespace {

class Shop : public CloudFixture {
 protected:
  // Seeds both balances before the scene loads, then runs one frame, after which labels and button
  // state are settled. It may be called again within a test, which loads the scene anew and
  // re-aims `shop`.
  void Open(int coins, int pigments) {
    Prefs::SetInt(prefs_keys::kMoneyAmount, coins);
    Prefs::SetInt(prefs_keys::kPigments, pigments);
    LoadGameScene("Morvelle_Shop");
    StepFrames(1);
    shop = &ComponentOn<ShopControlScript>("Shop");
  }
  std::string Label(const char* name) { return ComponentOn<Text>(name).text; }
  Button& Buy() { return ComponentOn<Button>("Canvas/BuyButton"); }

  // Null until Open has run. It points into the loaded scene, so it must not be used once exitShop
  // and a frame have changed the scene.
  ShopControlScript* shop = nullptr;
};

TEST_F(Shop, APurchaseCostsTheVoucherAddsAPigmentAndHidesTheButton) {
  Open(25, 2);
  EXPECT_EQ(Label("Canvas/CoinsText"), "Coins: 25");
  EXPECT_EQ(Label("Canvas/PigmentsText"), "Pigments: 2");
  // The price is 10: 25 coins become 15 and 2 pigments become 3, in the labels and in the store
  // alike, before the shop is left.
  ASSERT_TRUE(Buy().Click());
  StepFrames(1);
  EXPECT_EQ(Label("Canvas/CoinsText"), "Coins: 15");
  EXPECT_EQ(Label("Canvas/PigmentsText"), "Pigments: 3");
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kMoneyAmount), 15);
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kPigments), 3);
  EXPECT_FALSE(Find("Canvas/BuyButton")->activeSelf());
  EXPECT_FALSE(Buy().Click()) << "one purchase per visit";

  // The purchase is already stored, so leaving must neither charge again nor write back an older
  // balance.
  shop->exitShop();
  StepFrames(1);
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kMoneyAmount), 15);
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
}

TEST_F(Shop, TheButtonBuysFromABalanceEqualToThePrice) {
  // 10 equals the price and 9 is one short, so a strict comparison in the shop would fail the
  // first pair.
  for (const auto& [coins, buys] : {std::pair{10, true}, std::pair{9, false}}) {
    SCOPED_TRACE(coins);
    Open(coins, 0);
    EXPECT_EQ(Buy().interactable, buys);
  }
}

TEST_F(Shop, ResetZeroesCoinsInMemoryAndPigmentsInTheStore) {
  Open(25, 2);
  // Reset treats the two balances differently. Coins drop to 0 on screen while the store keeps 25
  // until exitShop writes the 0; pigments drop to 0 in the store while the label still shows 2.
  shop->resetPlayerPrefs();
  StepFrames(1);
  EXPECT_EQ(Label("Canvas/CoinsText"), "Coins: 0");
  EXPECT_EQ(Label("Canvas/PigmentsText"), "Pigments: 2");
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kPigments), 0);
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kMoneyAmount), 25);
  EXPECT_TRUE(Find("Canvas/BuyButton")->activeSelf());
  EXPECT_FALSE(Buy().interactable);
  shop->exitShop();
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kMoneyAmount), 0);
}

TEST_F(Shop, AFreeVoucherLeavesTheBalanceAndTheResetLabelKeepsItsPrice) {
  Open(0, 0);
  shop->voucher = 0;
  // The button's state follows the price only after a frame, so the click has to wait for this
  // step.
  StepFrames(1);
  ASSERT_TRUE(Buy().Click());
  EXPECT_EQ(shop->moneyAmount, 0);
  EXPECT_EQ(shop->pigments(), 1);
  shop->resetPlayerPrefs();
  EXPECT_EQ(Label("Canvas/VoucherPrice"), "Voucher: 10$");
}

class Bridge : public CloudFixture {};

TEST_F(Bridge, PreparesTheBalanceTextsHalfASecondAfterStart) {
  Prefs::SetInt(prefs_keys::kMoneyAmount, 7);
  Prefs::SetInt(prefs_keys::kPigments, 3);
  Prefs::SetFloat(prefs_keys::kHighscore, 12.9f);
  GameObject& o = scene().CreateObject("Bridge");
  DataBridge& bridge = o.AddComponent<DataBridge>();
  EXPECT_EQ(DataBridge::Instance.get(), &bridge);
  // 0.4 s is before the half-second mark and 0.4 + 0.2 = 0.6 s is past it. The high score 12.9
  // comes out as "12", cut off and not rounded.
  StepSeconds(0.4);
  EXPECT_EQ(bridge.coins, "");
  StepSeconds(0.2);
  EXPECT_EQ(bridge.coins, "7");
  EXPECT_EQ(bridge.pgt, "3");
  EXPECT_EQ(bridge.highscore, "12");
}

class PushMessages : public CloudFixture {};

TEST_F(PushMessages, EveryLivingNotifLogsEachMessageOnceAndTheTokenWithoutItsValue) {
  GameObject& a = scene().CreateObject("A");
  a.AddComponent<Notif>();
  GameObject& b = scene().CreateObject("B");
  b.AddComponent<Notif>();
  StepFrames(2);
  EXPECT_EQ(log.Count(LogLevel::Info, "Received Reg Token"), 2);
  EXPECT_FALSE(log.Contains(LogLevel::Info, "token-1"));

  PushMessage m;
  m.from = "morvelle-team";
  messaging().Deliver(m);
  StepFrames(1);
  EXPECT_EQ(log.Count(LogLevel::Info, "Received new message from: morvelle-team"), 2);

  scene().Destroy(b);
  // Lets the destruction take effect before the log is cleared, so the counts that follow belong
  // to the surviving Notif alone.
  StepFrames(1);
  log.Clear();
  messaging().Deliver(m);
  messaging().RefreshToken("token-2");
  StepFrames(1);
  EXPECT_EQ(log.Count(LogLevel::Info, "Received new message from: morvelle-team"), 1);
  EXPECT_EQ(log.Count(LogLevel::Info, "Received Reg Token"), 1);
}

}  // namespace
}  // namespace morvelle::testing

namespace morvelle::testing {
namespace {

// The shop's cat turns under a drag, and the view goes round it with the arrows.
TEST_F(Shop, TheCatOnShowTurnsWithADragAndTheViewGoesRoundIt) {
  Open(0, 0);
  GameObject* cat = Find("ShopCat");
  ASSERT_NE(cat, nullptr);
  const float before = cat->transform().EulerAngles().y;
  const Camera* camera = Camera::Main(scene());
  ASSERT_NE(camera, nullptr);
  const Vec2 screen = engine.input().screenSize();
  // Aims 0.9 above the cat's origin, so that the press lands on its body and not at its feet.
  const Vec3 at =
      camera->WorldToScreenPoint(cat->transform().Position() + Vec3(0, 0.9f, 0), screen);
  const Vec2 grab{at.x, at.y};
  FrameWithInput(engine, [&](Input& in) {
    in.SetMousePosition(grab);
    in.SetMouseButton(0, true);
  });
  FrameWithInput(engine, [&](Input& in) { in.SetMousePosition(grab + Vec2(60, 0)); });
  FrameWithInput(engine, [&](Input& in) { in.SetMouseButton(0, false); });
  EXPECT_GT(std::fabs(DeltaAngle(before, cat->transform().EulerAngles().y)), 10.0f);

  const Vec3 viewBefore = camera->transform().Position();
  // The axis is held for 30 frames. The camera must have moved, yet its distance to the cat must
  // stay the same, which makes the path an orbit and not a slide.
  for (int i = 0; i < 30; ++i)
    FrameWithInput(engine, [](Input& in) { in.SetAxis("Horizontal", 1); });
  EXPECT_GT(Distance(camera->transform().Position(), viewBefore), 0.5f);
  EXPECT_NEAR(Distance(camera->transform().Position(), cat->transform().Position()),
              Distance(viewBefore, cat->transform().Position()), 1e-3f);
}

}  // namespace
}  // namespace morvelle::testing
