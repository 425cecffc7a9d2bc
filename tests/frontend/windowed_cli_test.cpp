// `morvelle` with a window: no display, a scripted offscreen run with a
// screenshot, and the window's own options.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>

#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

struct Outcome {
  int code = -1;
  std::string err;
};

class WindowedCli : public ::testing::Test {
 protected:
  /// Runs the game through the shell with `env` before it ("NAME=value ...").
  /// Leak checks are off as in this program (see sanitizer_options.cpp).
  Outcome Run(const std::string& env, const std::string& args) {
    const std::string err = (dir / "stderr.txt").string();
    const std::string command = env + " ASAN_OPTIONS=detect_leaks=0 XDG_DATA_HOME=" + (dir / "xdg").string() + " " +
                                MORVELLE_EXE + " " + args + " >" + (dir / "stdout.txt").string() +
                                " 2>" + err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(err)};
  }
  testing::TempDir dir;
};

TEST_F(WindowedCli, WithNoDisplayItSaysSoAndOffersTheHeadlessRunner) {
  const Outcome r = Run("SDL_VIDEODRIVER=dummy", "");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot show the game"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("morvelle --headless"), std::string::npos) << r.err;
}

TEST_F(WindowedCli, AScriptedRunPlaysItsFramesAndSavesTheLastOne) {
  const std::string png = (dir / "shot.png").string();
  const std::string trace = (dir / "trace.jsonl").string();
  const Outcome r = Run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                        "--frames 3 --size 200x120 --screenshot " + png + " --trace " + trace +
                            " --data-dir " + (dir / "data").string());
  ASSERT_EQ(r.code, 0) << r.err;
  int w = 0, h = 0, n = 0;
  ASSERT_EQ(stbi_info(png.c_str(), &w, &h, &n), 1);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 120);
  const auto ends = testing::OfKind(testing::TraceLines(testing::ReadFile(trace)), "end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].at("frames"), 3);
}

TEST_F(WindowedCli, WindowOptionsAreCheckedAndRefusedHeadless) {
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"--size 12", "--size 12: give the window size as WxH"},
      {"--size 100x9", "each 64 to 16384"},
      {"--mouse-touch sometimes", "--mouse-touch"},
      {"--headless --screenshot a.png", "--screenshot needs the window: drop --headless"},
      {"--headless --size 100x100", "--size needs the window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Run("SDL_VIDEODRIVER=dummy", c.args + " --data-dir " + (dir / "d").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace morvelle
