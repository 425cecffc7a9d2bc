// The protocol reader: whatever pieces the server's bytes arrive in, and what it refuses.
#include "platform/clouddb/wire_protocol.h"

#include <gtest/gtest.h>

namespace morvelle {
namespace {

std::vector<WireOp> ReadAll(WireReader& r) {
  std::vector<WireOp> out;
  while (true) {
    Result<std::optional<WireOp>> op = r.Next();
    EXPECT_TRUE(op) << op.error();
    if (!op || !op.value()) return out;
    out.push_back(std::move(*op.value()));
  }
}

const std::string kStream =
    "INFO {\"server_id\":\"x\",\"nonce\":\"abc\"}\r\n"
    "PING\r\n"
    "MSG a.b 7 _INBOX.x.1 5\r\nhello\r\n"
    "HMSG $KV.b.k 2 39 42\r\nNATS/1.0\r\nNats-Sequence: 12\r\nX:  y \r\n\r\nabc\r\n"
    "HMSG _INBOX.r.2 3 34 34\r\nNATS/1.0 404 Message Not Found\r\n\r\n\r\n"
    "msg lower 1 0\r\n\r\n"
    "-ERR 'Permissions Violation for Publish to \"$KV.b.users.other\"'\r\n"
    "+OK\r\nPONG\r\n";

TEST(WireReader, ReadsTheSameOpsWhateverPiecesTheBytesComeIn) {
  for (const size_t piece : {kStream.size(), size_t{1}, size_t{3}, size_t{17}}) {
    SCOPED_TRACE(piece);
    WireReader r;
    std::vector<WireOp> ops;
    for (size_t at = 0; at < kStream.size(); at += piece) {
      r.Feed(std::string_view(kStream).substr(at, piece));
      for (WireOp& op : ReadAll(r)) ops.push_back(std::move(op));
    }
    ASSERT_EQ(ops.size(), 9u);
    EXPECT_EQ(ops[0].kind, WireOp::Kind::Info);
    EXPECT_EQ(ops[0].text, "{\"server_id\":\"x\",\"nonce\":\"abc\"}");
    EXPECT_EQ(ops[1].kind, WireOp::Kind::Ping);
    EXPECT_EQ(ops[2].subject, "a.b");
    EXPECT_EQ(ops[2].sid, 7u);
    EXPECT_EQ(ops[2].reply, "_INBOX.x.1");
    EXPECT_EQ(ops[2].payload, "hello");
    ASSERT_NE(ops[3].headers.Find("nats-sequence"), nullptr);
    EXPECT_EQ(*ops[3].headers.Find("nats-sequence"), "12");
    EXPECT_EQ(*ops[3].headers.Find("X"), "y");
    EXPECT_EQ(ops[3].payload, "abc");
    EXPECT_EQ(ops[4].headers.status, 404);
    EXPECT_EQ(ops[4].headers.description, "Message Not Found");
    EXPECT_EQ(ops[4].payload, "");
    EXPECT_EQ(ops[5].subject, "lower");
    EXPECT_EQ(ops[6].kind, WireOp::Kind::Err);
    EXPECT_EQ(ops[6].text, "Permissions Violation for Publish to \"$KV.b.users.other\"");
    EXPECT_EQ(ops[7].kind, WireOp::Kind::Ok);
    EXPECT_EQ(ops[8].kind, WireOp::Kind::Pong);
  }
}

TEST(WireReader, RefusesAStreamThatIsNotTheProtocol) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t maxPayload;
  };
  const Case cases[] = {
      {"an unknown verb", "HELLO\r\n", 1024},
      {"a size that is not a number", "MSG a 1 x\r\n", 1024},
      {"too few fields", "MSG a 5\r\n", 1024},
      {"more than the server allows", "MSG a 1 2000\r\n", 1024},
      {"a size that lies", "MSG a 1 2\r\nhello\r\n", 1024},
      {"headers longer than the message", "HMSG a 1 9 3\r\nNATS/1.0\r\n\r\n", 1024},
      {"headers that are not headers", "HMSG a 1 5 5\r\nhello\r\n", 1024},
      {"an endless line", std::string(70000, 'x'), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WireReader r(c.maxPayload);
    r.Feed(c.bytes);
    EXPECT_FALSE(r.Next());
  }
}

TEST(WireFrames, WritesPublishesWithAndWithoutHeaders) {
  EXPECT_EQ(PubFrame("a.b", "", "hi"), "PUB a.b 2\r\nhi\r\n");
  WireHeaders h;
  h.Add("Nats-Msg-Id", "w1");
  Result<std::string> block = EncodeHeaders(h);
  ASSERT_TRUE(block);
  EXPECT_EQ(HpubFrame("a", "r.1", block.value(), "xy"),
            "HPUB a r.1 29 31\r\nNATS/1.0\r\nNats-Msg-Id: w1\r\n\r\nxy\r\n");
  h.Add("Bad", "a\r\nNats-Rollup: all");
  EXPECT_FALSE(EncodeHeaders(h));
  for (const char* bad : {"", "a..b", ".a", "a b", "a\r\n", "a.", "caf\xc3\xa9"}) {
    EXPECT_FALSE(IsWireSubject(bad)) << bad;
  }
  EXPECT_TRUE(IsWireSubject("$JS.API.DIRECT.GET.KV_x.$KV.x.users.d=2Ea"));
}

}  // namespace
}  // namespace morvelle
