/*
 * Checks the numbers and the JSON lines of the trace, where TraceWriter stamps each line with the
 * engine's current frame and time.
 */
#include "app/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "platform/core/engine.h"
#include "tests/app/app_test_support.h"

namespace morvelle {
namespace {

TEST(TraceNumber, RoundsToSixSignificantDigits) {
  struct Case {
    double in;
    double out;
  };
  // Six digits turn 123456789 into 1.23457e8. Rounding alone would keep 1e-9, so tiny values are
  // also cut to zero, yet 1e-6 must survive.
  const Case cases[] = {
      {0.1 + 0.2, 0.3},         {1.0 / 3.0, 0.333333}, {-2.0 / 3.0, -0.666667},
      {123456789.0, 1.23457e8}, {1e-9, 0.0},           {-1e-9, 0.0},
      {359.9999999, 360.0},     {90.00000763, 90.0},   {1e-6, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // -0.0 equals 0.0 in this comparison, which is why the sign is checked separately below.
    EXPECT_EQ(TraceNumber(c.in), c.out);
  }
  // Near-zero noise of either sign prints as "0.0", never "-0.0".
  EXPECT_FALSE(std::signbit(TraceNumber(-1e-9)));
}

TEST(TraceWriter, WritesLinesWithKindFrameAndTimeFirst) {
  Engine engine;
  engine.Frame(0.1);
  engine.Frame(0.1);
  std::ostringstream out;
  TraceWriter trace(out, engine);
  trace.LogLine({LogLevel::Warning, "careful"});
  trace.LogLine({LogLevel::Debug, "HERE"});
  trace.Quit();
  trace.End(2);
  // Comparing the whole text fixes the order of the members too. Two frames of 0.1 s give frame 2
  // and t 0.2.
  EXPECT_EQ(out.str(),
            "{\"kind\":\"log\",\"frame\":2,\"t\":0.2,\"level\":\"warning\",\"text\":\"careful\"}\n"
            "{\"kind\":\"log\",\"frame\":2,\"t\":0.2,\"level\":\"debug\",\"text\":\"HERE\"}\n"
            "{\"kind\":\"quit\",\"frame\":2,\"t\":0.2}\n"
            "{\"kind\":\"end\",\"frame\":2,\"t\":0.2,\"frames\":2}\n");
}

TEST(TraceWriter, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  Engine engine;
  std::ostringstream out;
  TraceWriter trace(out, engine);
  // The byte FF never occurs in UTF-8; EF BF BD below is the encoding of the replacement character
  // U+FFFD.
  trace.LogLine({LogLevel::Error, "bad \xff byte"});
  const auto lines = testing::TraceLines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace morvelle
