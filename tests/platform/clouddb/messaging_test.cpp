// Push messages on the simulated backend: tokens, messages, handlers and their owners.
#include "platform/messaging/messaging.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/messaging/nats_messaging.h"

namespace morvelle {
namespace {

TEST(PushMessages, TokenReachesEveryHandlerIncludingLateOnes) {
  auto push = Messaging::Simulated("token-1");
  std::vector<std::string> early, late;
  push->AddTokenReceived([&](const TokenReceivedEvent& e) { early.push_back(e.token); });
  push->Drain();
  push->AddTokenReceived([&](const TokenReceivedEvent& e) { late.push_back(e.token); });
  EXPECT_TRUE(late.empty());  // only in a drain
  push->Drain();
  push->RefreshToken("token-2");
  push->Drain();
  EXPECT_EQ(early, (std::vector<std::string>{"token-1", "token-2"}));
  EXPECT_EQ(late, (std::vector<std::string>{"token-1", "token-2"}));
}

TEST(PushMessages, EachLivingHandlerGetsEachMessageOnce) {
  auto push = Messaging::Simulated("t");
  std::vector<std::string> a, b, gone;
  auto owner = std::make_shared<Object>();
  const SubscriptionId first =
      push->AddMessageReceived([&](const MessageReceivedEvent& e) { a.push_back(e.message.from); });
  push->AddMessageReceived([&](const MessageReceivedEvent& e) { b.push_back(e.message.from); });
  push->AddMessageReceived([&](const MessageReceivedEvent& e) { gone.push_back(e.message.from); },
                           owner.get());
  push->Deliver(PushMessage{"S", "1", "", "", {}});
  push->Drain();
  push->Remove(first);
  owner.reset();
  push->Deliver(PushMessage{"T", "2", "", "", {}});
  push->Drain();
  EXPECT_EQ(a, std::vector<std::string>{"S"});
  EXPECT_EQ(b, (std::vector<std::string>{"S", "T"}));
  EXPECT_EQ(gone, std::vector<std::string>{"S"});
  EXPECT_EQ(push->HandlerCount(), 1u);
}

TEST(PushMessages, WireFormatRoundTripsAndRefusesOtherShapes) {
  PushMessage m{"Morvelle", "m-1", "Title", "Body", {{"k", "v"}}};
  Result<PushMessage> back = PushMessageFromJson(PushMessageToJson(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().from, "Morvelle");
  EXPECT_EQ(back.value().title, "Title");
  EXPECT_EQ(back.value().data["k"], "v");
  for (const char* bad : {"", "[]", R"({"from":1})", R"({"data":[]})", R"({"notification":"x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PushMessageFromJson(bad));
  }
}

}  // namespace
}  // namespace morvelle
