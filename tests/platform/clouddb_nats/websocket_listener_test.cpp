// The server's WebSocket listener for the game in a browser, as `morvelle-admin setup-server`
// writes it: what it refuses to set up, and real servers started with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/admin_command.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

// The whole file as one string. A file that cannot be opened gives an empty string, not an error,
// so a check that some text is absent means something only beside one that finds text.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebSocketListener, SetUpRefusesAListenerItCannotServeSafely) {
  TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // first case. Its content is no certificate: the cases below are refused before that could
  // matter.
  std::ofstream(cert) << "x";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row holds the arguments added to a plain set-up and a part of the expected message. The
  // origin with a quote and a line break would, if copied as it is into the configuration, end its
  // string there and start an include line.
  const Case cases[] = {
      {{"--websocket-port", "9222", "--host", "0.0.0.0"}, "loopback address only"},
      {{"--websocket-port", "9222", "--websocket-host", "10.0.0.5"}, "loopback address only"},
      {{"--websocket-port", "9222", "--tls-cert", cert}, "both the certificate and its key"},
      {{"--websocket-port", "9222", "--tls-cert", cert, "--tls-key", (dir / "none").string()},
       "no such file"},
      {{"--websocket-port", "9222", "--allowed-origin", "game.example.org"},
       "must look like https://host"},
      {{"--websocket-port", "9222", "--allowed-origin", "https://a.org\"\ninclude x"},
       "must look like https://host"},
      {{"--tls-cert", cert, "--tls-key", cert}, "need a WebSocket port"},
      {{"--websocket-port", "70000"}, "must be 1 to 65535"},
  };
  // Gives each case its own folder, s1, s2 and so on, so a configuration written for one case
  // cannot be mistaken for another's.
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args{"setup-server", "--dir",
                                  (dir / ("s" + std::to_string(++n))).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    std::ostringstream out, err;
    EXPECT_EQ(RunAdminCommand(args, out, err), 1);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // The exit code and message are not enough: a refused set-up must also leave no configuration
    // that a server could later be started with. The number still names this case's folder, as it
    // is raised only where the arguments are built.
    EXPECT_FALSE(std::filesystem::exists(dir / ("s" + std::to_string(n)) / "nats-server.conf"));
  }
}

TEST(WebSocketListener, APlainLoopbackListenerStartsBesideTheClientPort) {
  NatsTestServer server(/*websocket=*/true);
  server.Start();
  EXPECT_NE(server.ReadLog().find("Listening for websocket clients on ws://127.0.0.1:" +
                                  std::to_string(server.websocketPort())),
            std::string::npos)
      << server.ReadLog();
  // Reading the settings back from the folder shows that the port survives being written and
  // parsed, not only that the server took it.
  Result<ServerFolderSettings> read = ReadServerFolder(server.serverDir());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().websocketPort, server.websocketPort());
}

TEST(WebSocketListener, WithTheOperatorsCertificateItSpeaksTlsToTheListedOrigins) {
  TempDir dir;
  const std::filesystem::path cert = dir / "cert.pem", key = dir / "key.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -days 1 -subj /CN=localhost -keyout " +
      key.string() + " -out " + cert.string() + " > /dev/null 2>&1";
  // Any failure of the command skips the test, a missing program or an openssl that rejects these
  // options alike. The key has no passphrase (-nodes), so the server can load it unattended.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl program to make a certificate";
  HeldLoopbackPort port, wsPort;
  ServerFolderSettings s;
  s.port = port.port();
  s.websocketPort = wsPort.port();
  s.tlsCert = cert.string();
  s.tlsKey = key.string();
  s.allowedOrigins = {"https://game.example.org", "https://localhost:8443"};
  const std::filesystem::path folder = dir / "server";
  Status made = SetUpServerFolder(folder, s);
  ASSERT_TRUE(made) << made.error();
  const std::string config = ReadText(folder / "nats-server.conf");
  EXPECT_NE(config.find("cert_file: \"" + cert.string() + "\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"https://localhost:8443\""), std::string::npos) << config;
  // With a certificate given, the setting that turns TLS off must not be written. The two finds
  // above show that the text is not simply empty.
  EXPECT_EQ(config.find("no_tls"), std::string::npos) << config;

  ServerOutput output;
  const pid_t pid = SpawnNatsServer((folder / "nats-server.conf").string(), output);
  ASSERT_GT(pid, 0);
  const bool ready = output.WaitForMore("Server is ready", 0, kPatience);
  // The server is stopped before the result is asserted: a failing ASSERT returns at once and
  // would leave the process running.
  StopNatsServer(pid, SIGTERM, output);
  ASSERT_TRUE(ready) << output.Text();
  EXPECT_NE(output.Text().find("Listening for websocket clients on wss://"), std::string::npos)
      << output.Text();
}

}  // namespace
}  // namespace morvelle
