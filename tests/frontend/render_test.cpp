// Image tests: scenes drawn offscreen (SDL_VIDEODRIVER=offscreen, Mesa's
// software renderer), read back and compared. Set MORVELLE_UPDATE_REFERENCES=1
// to write the reference images again after a deliberate change of the look.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "frontend/frontend.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/renderers.h"
#include "platform/ui/ui.h"
#include "session/scene_names.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::frontend {
namespace {

// The size of the offscreen window. The pixel helpers and the stored reference images assume it,
// so changing it means writing the references again.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

using Pixels = std::vector<unsigned char>;

/// Share of pixels whose colour differs by more than `tolerance` in any channel.
double DifferentShare(const Pixels& a, const Pixels& b, int tolerance = 8) {
  // Images of unequal size and empty ones count as wholly different, so a failed read-back cannot
  // pass for a match.
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t different = 0;
  // Four bytes a pixel, of which alpha is not compared. The inner break counts a pixel once,
  // however many of its channels differ.
  for (size_t i = 0; i < a.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
        ++different;
        break;
      }
    }
  }
  return static_cast<double>(different) / static_cast<double>(a.size() / 4);
}

/// Mean x of the pixels that differ between two images, or -1 if none do.
double MeanDifferentX(const Pixels& a, const Pixels& b) {
  double sum = 0.0;
  size_t n = 0;
  // Both images must have the same size, since b is read at a's indices. The limit of 24 applies
  // to the three channel differences added up, not to each channel as in DifferentShare.
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1])) +
            std::abs(int(a[i + 2]) - int(b[i + 2])) >
        24) {
      // Turns a byte offset into a column: offset 1288 is pixel 322, which is column 2 of the
      // second row.
      sum += static_cast<double>((i / 4) % kWidth);
      ++n;
    }
  }
  return n == 0 ? -1.0 : sum / static_cast<double>(n);
}

/// Pixels inside a rectangle (from the top left) that differ from `colour`.
int PixelsUnlike(const Pixels& p, int x0, int y0, int x1, int y1, const unsigned char* colour) {
  // The right and bottom edges are not included, so neighbouring rectangles share no pixel.
  // Nothing is clipped: the rectangle must lie inside the image. A pixel counts when its channel
  // differences add up to more than 30.
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
      if (std::abs(int(p[i]) - colour[0]) + std::abs(int(p[i + 1]) - colour[1]) +
              std::abs(int(p[i + 2]) - colour[2]) >
          30) {
        ++n;
      }
    }
  }
  return n;
}

// One front end serves a whole suite and is attached to an engine only while that engine is being
// run or drawn. Derived suites run the same set-up and tear-down for themselves.
class Render : public testing::SceneFixture {
 protected:
  static void SetUpTestSuite() {
    // SDL reads the driver names when it starts, so they must be set before Frontend::Open.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FrontendOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.vsync = false;
    // A frame-rate readout would change from run to run and spoil the image comparisons.
    options.showFrameRate = false;
    options.mouseTouch = MouseTouch::On;
    Result<std::unique_ptr<Frontend>> opened = Frontend::Open(options);
    if (!opened) {
      // Kept for SetUp, which fails each test with this text. So whenever front_ is null after
      // this function, openError_ is set.
      openError_ = new std::string(opened.error());
      return;
    }
    // Ownership passes to the static pointer, and TearDownTestSuite deletes it.
    front_ = opened.value().release();
  }
  static void TearDownTestSuite() {
    delete front_;
    // Back to null, because the next suite derived from this fixture uses the same two pointers.
    front_ = nullptr;
    delete openError_;
    openError_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(front_, nullptr) << "no offscreen window: " << *openError_;
    // Shader keywords are global. Without a reset before and after, bending switched on in one
    // test would bend the scenes of the next.
    Shader::ResetKeywords();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp has failed, hence the null check. A test that
    // stopped at a failed ASSERT may still be attached; after an ordinary Draw this is a second
    // Detach, which therefore has to be harmless.
    if (front_ != nullptr) front_->Detach();
    Shader::ResetKeywords();
  }

  /// The engine's scene as the front end draws it.
  Pixels Draw(Engine& e) {
    // The pixels are read before Present, since a buffer's contents need not survive the swap.
    // Detaching at the end leaves the front end free for another engine.
    front_->Attach(e);
    front_->DrawFrame(false);
    Pixels p = front_->ReadPixels();
    front_->Present();
    front_->Detach();
    return p;
  }
  Pixels Draw() { return Draw(engine); }

  /// Compares with tests/frontend/reference/NAME.png (or writes it anew).
  void ExpectLooksLikeReference(const Pixels& pixels, const std::string& name) {
    const std::filesystem::path file =
        std::filesystem::path(MORVELLE_SOURCE_DIR) / "tests/frontend/reference" / (name + ".png");
    const char* update = std::getenv("MORVELLE_UPDATE_REFERENCES");
    // Only the exact value "1" switches to writing. In that mode the picture is stored and nothing
    // is compared.
    if (update != nullptr && std::string(update) == "1") {
      std::filesystem::create_directories(file.parent_path());
      ASSERT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 4, pixels.data(), kWidth * 4), 0);
      return;
    }
    int w = 0, h = 0, n = 0;
    // Asks for four channels whatever the file holds, so that the data matches the layout of
    // Pixels.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr) << file << ": missing; run with MORVELLE_UPDATE_REFERENCES=1";
    // Copied and freed before the size checks, because a failing ASSERT returns at once and would
    // leak stb's buffer.
    const Pixels reference(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    const double share = DifferentShare(pixels, reference);
    // One per cent of 320 × 180 is 576 pixels, and only those off by more than 8 in some channel
    // count. Beyond that the drawn image goes to the temporary directory, to be looked at beside
    // the reference.
    if (share > 0.01) {
      const std::filesystem::path got =
          std::filesystem::temp_directory_path() / (name + "-got.png");
      stbi_write_png(got.c_str(), kWidth, kHeight, 4, pixels.data(), kWidth * 4);
      ADD_FAILURE() << name << ": " << share * 100 << "% of the pixels differ; drawn: " << got;
    }
  }

  // Static because the suite-wide set-up and tear-down are static functions. Owned here as raw
  // pointers between those two calls.
  static Frontend* front_;
  static std::string* openError_;
};

Frontend* Render::front_ = nullptr;
std::string* Render::openError_ = nullptr;

// A corridor with a floor and two walls in a bending material, and a box
// in the standard one.
constexpr const char* kCorridor = R"({"scene": "Corridor",
  "assets": {"materials": {"Bend": {"shader": "Bending", "color": [0.8, 0.6, 0.4],
    "floats": {"Vector1_4615E03": 0, "Vector1_6D92C663": 0, "Vector1_2CDDF6AF": 1}}}},
  "objects": [
    {"name": "Cam", "tag": "MainCamera", "position": [0, 2, -6], "rotation": [10, 0, 0],
     "components": [{"type": "Camera"}]},
    {"name": "Floor", "position": [0, 0, 45], "scale": [0.8, 1, 10],
     "components": [{"type": "MeshRenderer", "mesh": "plane", "materials": ["Bend"]}]},
    {"name": "Left", "position": [-4, 1.5, 45], "scale": [0.3, 3, 100],
     "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["Bend"]}]},
    {"name": "Right", "position": [4, 1.5, 45], "scale": [0.3, 3, 100],
     "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["Bend"]}]}
  ]})";

TEST_F(Render, TheBendingKeywordsAndPropertiesShapeTheCorridor) {
  LoadSceneJson(kCorridor);
  // A reference to the floor's live material: each case below writes its values here before
  // drawing.
  Material& bend = *Find("Floor")->GetComponent<MeshRenderer>()->sharedMaterials.at(0);
  // The baseline, drawn with no keyword on and both amounts at 0.
  const Pixels straight = Draw();

  struct Case {
    const char* what;
    bool bending, twist;
    float curvature, twistAmount, factor;
    bool differs;
  };
  // A deformation shows only with its keyword on, its amount non-zero and the factor non-zero.
  // Each of the first three rows lacks one of these and must match the straight picture; the last
  // two have all three, one for each keyword.
  const Case cases[] = {
      {"keyword on, no curvature", true, false, 0.0f, 0.0f, 1.0f, false},
      {"curvature, keyword off", false, false, 0.004f, 0.02f, 1.0f, false},
      {"curvature, factor 0", true, true, 0.004f, 0.02f, 0.0f, false},
      {"curved", true, false, 0.01f, 0.0f, 1.0f, true},
      {"twisted", false, true, 0.0f, 0.02f, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise the keywords of the row before would stay on.
    Shader::ResetKeywords();
    if (c.bending) Shader::EnableKeyword("ENABLE_BENDING");
    if (c.twist) Shader::EnableKeyword("ENABLE_TWIST");
    bend.SetFloat("Vector1_4615E03", c.curvature);
    bend.SetFloat("Vector1_6D92C663", c.twistAmount);
    bend.SetFloat("Vector1_2CDDF6AF", c.factor);
    // Of 57600 pixels, a bent corridor must change more than 1728 and an unbent one fewer than 58.
    const double share = DifferentShare(Draw(), straight);
    if (c.differs) {
      EXPECT_GT(share, 0.03);
    } else {
      EXPECT_LT(share, 0.001);
    }
  }

  // The sign of the curvature picks the side the far end turns to.
  Shader::ResetKeywords();
  Shader::EnableKeyword("ENABLE_BENDING");
  bend.SetFloat("Vector1_2CDDF6AF", 1.0f);
  bend.SetFloat("Vector1_6D92C663", 0.0f);
  bend.SetFloat("Vector1_4615E03", 0.01f);
  const Pixels right = Draw();
  bend.SetFloat("Vector1_4615E03", -0.01f);
  const Pixels left = Draw();
  // The corridor is symmetric about column 160. A positive curvature must move the centre of the
  // changes beyond 165, a negative one below 155.
  EXPECT_GT(MeanDifferentX(right, straight), kWidth * 0.5 + 5);
  EXPECT_LT(MeanDifferentX(left, straight), kWidth * 0.5 - 5);
}

// Culling leaves out only what cannot be seen: a mirrored box shows its
// outside like any other, and a box that the bend carries into view from
// beside the camera's straight view is drawn.
TEST_F(Render, CullingKeepsMirroredAndBentObjectsThatAreInView) {
  LoadSceneJson(R"({"scene": "Cull",
    "assets": {"materials": {"Bend": {"shader": "Bending", "color": [0.9, 0.3, 0.2],
      "floats": {"Vector1_4615E03": 0, "Vector1_6D92C663": 0, "Vector1_2CDDF6AF": 1}}}},
    "objects": [
      {"name": "Cam", "tag": "MainCamera", "components": [
        {"type": "Camera", "backgroundColor": [0, 0, 0]}]},
      {"name": "Mirrored", "position": [-1.5, 0, 6], "scale": [-1, 1, 1],
       "components": [{"type": "MeshRenderer", "mesh": "box"}]},
      {"name": "Beside", "position": [60, 0, 40], "scale": [4, 4, 4],
       "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["Bend"]}]}]})");
  const unsigned char black[3] = {0, 0, 0};
  // Hidden for now, so the checks that follow see the mirrored box alone.
  Find("Beside")->SetActive(false);
  const Pixels mirrored = Draw();
  // The box stands at x = -1.5, hence the left half. If mirroring flipped the culling, the near
  // faces would be dropped.
  EXPECT_GT(PixelsUnlike(mirrored, 0, 0, kWidth / 2, kHeight, black), 500);
  // A cube mirrored in x has the same shape, so the unmirrored one must give the same picture.
  Find("Mirrored")->transform().SetLocalScale({1, 1, 1});
  EXPECT_LT(DifferentShare(Draw(), mirrored), 0.001) << "the same outside as unmirrored";
  Find("Mirrored")->SetActive(false);
  Find("Beside")->SetActive(true);
  EXPECT_EQ(PixelsUnlike(Draw(), 0, 0, kWidth, kHeight, black), 0) << "straight, out of view";
  // The bend grows with the square of the distance: -0.0375 × 40 × 40 = -60. The box at x = 60
  // thus lands in the middle of the view, and a visibility test on its unbent position would lose
  // it.
  Shader::EnableKeyword("ENABLE_BENDING");
  Find("Beside")->GetComponent<MeshRenderer>()->sharedMaterials.at(0)->SetFloat(
      "Vector1_4615E03", -0.0375f);  // x moves by -60 at 40 ahead
  EXPECT_GT(PixelsUnlike(Draw(), 0, 0, kWidth, kHeight, black), 500) << "bent into view";
}

// Objects wholly behind a nearer opaque box are left out (the image is the
// same without them); one that shows above it, or behind a see-through one, is drawn.
TEST_F(Render, OnlyObjectsWhollyBehindAnOpaqueBoxAreLeftOut) {
  // The wall's front is at z = 5.75 and reaches up to y = 1.5. The near edge of Taller's top is at
  // y = 4, z = 11.5; seen from the origin it crosses the wall's front at y = 4 × 5.75 / 11.5 = 2,
  // so it shows above the wall.
  LoadSceneJson(R"({"scene": "Hidden",
    "assets": {"materials": {"Glass": {"color": [0.3, 0.5, 0.9, 0.5]}}},
    "objects": [
      {"name": "Cam", "tag": "MainCamera", "components": [
        {"type": "Camera", "backgroundColor": [0, 0, 0]}]},
      {"name": "Wall", "position": [0, 0, 6], "scale": [4, 3, 0.5],
       "components": [{"type": "MeshRenderer", "mesh": "box"}]},
      {"name": "Behind", "position": [0.5, 0, 10],
       "components": [{"type": "MeshRenderer", "mesh": "sphere"}]},
      {"name": "Taller", "position": [-0.5, 0, 12], "scale": [1, 8, 1],
       "components": [{"type": "MeshRenderer", "mesh": "box"}]},
      {"name": "Pane", "position": [4.6, 0, 6], "scale": [4, 3, 0.5],
       "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["Glass"]}]},
      {"name": "BehindPane", "position": [5, 0, 10],
       "components": [{"type": "MeshRenderer", "mesh": "box"}]}]})");
  struct Case {
    const char* object;
    bool hidden;
  };
  for (const Case c : {Case{"Behind", true}, Case{"Taller", false}, Case{"BehindPane", false}}) {
    // Only the object under test is switched on, so the count of hidden objects can be 0 or 1 and
    // no other object can account for it.
    for (const char* o : {"Behind", "Taller", "BehindPane"}) Find(o)->SetActive(false);
    const Pixels without = Draw();
    Find(c.object)->SetActive(true);
    const Pixels with = Draw();
    // The count belongs to the latest frame, so it is read right after the picture with the object
    // in it.
    EXPECT_EQ(front_->times().hidden, c.hidden ? 1 : 0) << c.object;
    if (c.hidden) {
      // With a tolerance of 0 not one colour channel may differ: leaving the object out must be
      // invisible.
      EXPECT_EQ(DifferentShare(with, without, 0), 0.0) << c.object << " cannot be seen";
    } else {
      EXPECT_GT(DifferentShare(with, without), 0.002) << c.object << " is in view";
    }
  }
}

// An artwork's material names a picture that the build painted (art2, blocks
// between black lines): the canvas shows it, not one colour; a name with no
// picture is drawn as stripes, as before.
TEST_F(Render, AnArtworkShowsItsPicture) {
  LoadSceneJson(R"({"scene": "Art",
    "assets": {"materials": {"Art": {"color": [0.9, 0.9, 0.9], "textures": {"_BaseColorMap": "art2"}}}},
    "objects": [
      {"name": "Cam", "tag": "MainCamera", "components": [
        {"type": "Camera", "backgroundColor": [0, 0, 0]}]},
      {"name": "Canvas", "position": [0, 0, 3], "scale": [3.2, 2.4, 0.05],
       "components": [{"type": "MeshRenderer", "mesh": "box", "materials": ["Art"]}]}]})");
  // Counts distinct colours in the middle of the view, which the canvas is meant to fill. Keeping
  // the top 3 bits of each channel puts slight differences of shade into one bucket: 230 and 240
  // both become 7.
  const auto coloursIn = [](const Pixels& p) {
    std::set<int> colours;
    for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y) {
      for (int x = kWidth / 3; x < kWidth * 2 / 3; ++x) {
        const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        colours.insert((p[i] >> 5) << 6 | (p[i + 1] >> 5) << 3 | (p[i + 2] >> 5));
      }
    }
    return colours;
  };
  const std::set<int> picture = coloursIn(Draw());
  EXPECT_GE(picture.size(), 10u) << "red, blue, yellow, black and white blocks";
  // Changes the name on the live material, so the next draw has to look the picture up again.
  Find("Canvas")->GetComponent<MeshRenderer>()->sharedMaterials.at(0)->textures["_BaseColorMap"] =
      "no-such-picture";
  EXPECT_LE(coloursIn(Draw()).size(), 5u) << "stripes of one colour";
}

TEST_F(Render, LabelsAppearWhereTheUiModelPlacesThem) {
  LoadSceneJson(R"({"objects": [
    {"name": "Cam", "tag": "MainCamera", "components": [
      {"type": "Camera", "backgroundColor": [0, 0, 0]}]},
    {"name": "Label", "components": [{"type": "ScreenRect", "min": [0, 0.5], "max": [0.5, 1]},
                                     {"type": "Text", "text": "Hello", "fontSize": 80}]}]})");
  const unsigned char black[3] = {0, 0, 0};
  // The rectangle is given from the bottom left, so y from 0.5 to 1 is the upper half of the
  // screen, which is rows 0 to 89 of the image.
  Pixels p = Draw();
  EXPECT_GT(PixelsUnlike(p, 0, 0, kWidth / 2, kHeight / 2, black), 40) << "the label's quarter";
  // The lower half and the right half must stay exactly background: text that spills over its
  // rectangle fails here.
  EXPECT_EQ(PixelsUnlike(p, 0, kHeight / 2, kWidth, kHeight, black), 0);
  EXPECT_EQ(PixelsUnlike(p, kWidth / 2, 0, kWidth, kHeight, black), 0);

  Text* text = Find("Label")->GetComponent<Text>();
  text->text = "Bye";
  EXPECT_GT(DifferentShare(Draw(), p), 0.001) << "drawn live from the model";
  Find("Label")->SetActive(false);
  EXPECT_EQ(PixelsUnlike(Draw(), 0, 0, kWidth, kHeight, black), 0);
}

TEST_F(Render, ModelsMaterialsAndUiLookAsBefore) {
  LoadSceneJson(R"({"scene": "Look",
    "assets": {"materials": {"Fur": {"color": [0.95, 0.6, 0.25]},
      "Water": {"shader": "Bending", "color": [0.35, 0.55, 0.75], "textures": {"_BaseColorMap": "water"}}}},
    "objects": [
      {"name": "Cam", "tag": "MainCamera", "position": [0, 1.6, -3.5], "rotation": [12, 0, 0],
       "components": [{"type": "Camera"}]},
      {"name": "Floor", "components": [{"type": "MeshRenderer", "mesh": "plane", "materials": ["Water"]}]},
      {"name": "Cat", "position": [-0.8, 0, 0], "rotation": [0, 150, 0],
       "components": [{"type": "MeshRenderer", "mesh": "cat", "materials": ["Fur"]}]},
      {"name": "Person", "position": [0.9, 0, 0.8], "rotation": [0, 200, 0],
       "components": [{"type": "SkinnedMeshRenderer", "mesh": "person",
                       "materials": [{"color": [0.3, 0.7, 0.4]}]}]},
      {"name": "Ghost", "position": [0, 0.6, 2],
       "components": [{"type": "MeshRenderer", "mesh": "sphere", "materials": [{"color": [1, 1, 1, 0.4]}]}]},
      {"name": "Bar", "components": [{"type": "ScreenRect", "min": [0.3, 0.9], "max": [0.7, 0.95]},
                                     {"type": "Image", "color": [1, 0.8, 0.2], "fillAmount": 0.5}]},
      {"name": "Go", "components": [{"type": "ScreenRect", "min": [0.75, 0.05], "max": [0.97, 0.18]},
                                    {"type": "Button"}, {"type": "Text", "text": "Go"}]},
      {"name": "Stick", "components": [{"type": "ScreenRect", "min": [0.02, 0.04], "max": [0.25, 0.44]},
                                       {"type": "Joystick"}]}]})");
  // One picture covers both kinds of mesh renderer, a textured floor, a see-through sphere, a
  // half-filled bar, a button and a joystick, so a change in any of them can show against the
  // reference.
  const Pixels look = Draw();
  ExpectLooksLikeReference(look, "models_and_ui");

  // The texture offset scrolls the water's pattern.
  Material& water = *Find("Floor")->GetComponent<MeshRenderer>()->sharedMaterials.at(0);
  water.SetTextureOffset("_BaseColorMap", {0, 0.08f});
  // Uses a tolerance of 3 in place of the default 8, so that fainter shifts of the pattern count
  // too.
  EXPECT_GT(DifferentShare(Draw(), look, 3), 0.02);
}

// The game's own scenes, set up as the game sets them up and run a moment.
class GameScenes : public Render, public ::testing::WithParamInterface<const char*> {};

TEST_P(GameScenes, DrawWithoutComplaint) {
  HeadlessOptions options;
  options.scene = GetParam();
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = 20;
  // The session brings its own engine, so the front end is attached to that one and not to the
  // fixture's.
  GameSession runner(options, nullptr);
  ASSERT_TRUE(runner.Setup());
  front_->Attach(runner.engine());
  // Runs the session to its end; only the state it stops in is drawn and checked.
  while (runner.Step()) {
  }
  front_->DrawFrame(false);
  const Pixels p = front_->ReadPixels();
  front_->Present();
  front_->Detach();
  ASSERT_EQ(p.size(), static_cast<size_t>(kWidth * kHeight * 4));
  EXPECT_FALSE(log.Contains(LogLevel::Warning, "unknown mesh"));
  EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
  // Something besides the background: a label at least.
  Pixels blank(p.size());
  // Builds an image filled with the top-left pixel's colour, which stands for the background.
  for (size_t i = 0; i < p.size(); i += 4) std::copy_n(p.begin(), 4, blank.begin() + long(i));
  // The share times the pixel count turns back into pixels: more than 20 must differ from the
  // background.
  EXPECT_GT(DifferentShare(p, blank) * kWidth * kHeight, 20.0);
  ASSERT_TRUE(runner.Finish());
}

// The tunnel as a player sees it after a moment of running: what the floor
// and the nearest obstacle add to the picture, found by drawing the frame
// again without them. (Drawn as 1-unit cubes, as they once were, neither
// shows where the runner is.)
TEST_F(Render, TheTunnelFloorIsUnderTheRunnerAndTheObstacleAheadIsInView) {
  HeadlessOptions options;
  options.scene = "Morvelle_Tunnel";
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = 20;
  GameSession runner(options, nullptr);
  ASSERT_TRUE(runner.Setup());
  front_->Attach(runner.engine());
  while (runner.Step()) {
  }
  Scene& scene = runner.engine().scene();
  // Stays attached between pictures, unlike Draw. No step is run in between, so two pictures
  // differ only in what was switched off.
  const auto drawn = [&] {
    front_->DrawFrame(false);
    Pixels p = front_->ReadPixels();
    front_->Present();
    return p;
  };
  // Switches the renderers and not the objects, so the scene's logic and the positions stay as
  // they were.
  const auto show = [](GameObject& o, bool on) {
    for (MeshRenderer* r : o.GetComponents<MeshRenderer>()) r->SetEnabled(on);
  };
  // The full picture. `changed` compares each later one with it, so whatever was hidden has to be
  // shown again before the next comparison.
  const Pixels all = drawn();
  const Camera* camera = Camera::Main(scene);
  ASSERT_NE(camera, nullptr);
  const Vec2 screen{static_cast<float>(kWidth), static_cast<float>(kHeight)};
  // Share of pixels in a box (centre from the bottom left, as the camera gives it) that change.
  const auto changed = [&](const Pixels& without, Vec3 at, int halfWidth, int top, int bottom) {
    // The camera counts y from the bottom and the image from the top, hence the subtraction. `top`
    // and `bottom` are row offsets from that point, positive downwards: 2 and 25 mean a strip just
    // below it.
    const int cx = static_cast<int>(at.x), cy = kHeight - static_cast<int>(at.y);
    int n = 0, total = 0;
    // Clipped to the image, so a point near the edge gets a smaller box.
    for (int y = std::max(0, cy + top); y < std::min(kHeight, cy + bottom); ++y) {
      for (int x = std::max(0, cx - halfWidth); x < std::min(kWidth, cx + halfWidth); ++x) {
        const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        n += std::abs(int(all[i]) - int(without[i])) +
                 std::abs(int(all[i + 1]) - int(without[i + 1])) +
                 std::abs(int(all[i + 2]) - int(without[i + 2])) >
             24;
        ++total;
      }
    }
    // A box wholly outside the image has no pixels. Returning 0 avoids the division and makes the
    // caller's check fail, as it should for something out of view.
    return total == 0 ? 0.0 : static_cast<double>(n) / total;
  };

  const GameObject* cat = scene.Find("Cat_Player");
  ASSERT_NE(cat, nullptr);
  const Vec3 feet = camera->WorldToScreenPoint(cat->transform().Position(), screen);
  // The tunnel may hold several floor pieces, and hiding only one could leave another visible
  // under the runner.
  std::vector<GameObject*> floors;
  for (GameObject* o : scene.AllObjects()) {
    if (o->name() == "Floor") floors.push_back(o);
  }
  for (GameObject* f : floors) show(*f, false);
  const Pixels noFloor = drawn();
  for (GameObject* f : floors) show(*f, true);
  // Just below the runner's feet, and beside them, is floor.
  EXPECT_GT(changed(noFloor, feet, 30, 2, 25), 0.8) << "feet at " << feet.x << ", " << feet.y;

  GameObject* ahead = nullptr;
  for (GameObject* o : scene.FindObjectsWithTag("Obstacle")) {
    // Looks for the nearest obstacle with a larger z than the runner. The margin of 2 leaves out
    // those beside the runner or only just ahead.
    const float dz = o->transform().Position().z - cat->transform().Position().z;
    if (dz > 2.0f &&
        (ahead == nullptr || o->transform().Position().z < ahead->transform().Position().z)) {
      ahead = o;
    }
  }
  ASSERT_NE(ahead, nullptr) << "no obstacle ahead of the runner";
  const Vec3 seen = camera->WorldToScreenPoint(ahead->transform().Position(), screen);
  // A point behind the camera still projects to screen coordinates, but they mean nothing; a
  // positive z says that it is in front.
  ASSERT_GT(seen.z, 0.0f);
  show(*ahead, false);
  const Pixels noObstacle = drawn();
  // Shown again before the check, leaving the scene as it was found.
  show(*ahead, true);
  EXPECT_GT(changed(noObstacle, seen, 6, -3, 3), 0.8)
      << ahead->Path() << " at " << seen.x << ", " << seen.y;
  front_->Detach();
  ASSERT_TRUE(runner.Finish());
}

// Behind the AR content the phone's camera shows the room or the street: the
// picture's left and right edges (beside the scenes' panels and prompts) are
// many colours, not the flat background they once were.
class CameraScenes : public Render, public ::testing::WithParamInterface<const char*> {};

TEST_P(CameraScenes, ShowTheRoomOrTheStreetBehindTheContent) {
  HeadlessOptions options;
  options.scene = GetParam();
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = 90;
  GameSession runner(options, nullptr);
  ASSERT_TRUE(runner.Setup());
  front_->Attach(runner.engine());
  while (runner.Step()) {
  }
  front_->DrawFrame(false);
  const Pixels p = front_->ReadPixels();
  front_->Present();
  front_->Detach();
  std::map<int, int> colours;  // 4 bits a channel
  int total = 0;
  // Skips the top quarter of the view.
  for (int y = kHeight / 4; y < kHeight; ++y) {
    // Reads the two side strips only. After column 31 the step is 256, which leads to column 287,
    // so columns 0 to 31 and 287 to 319 are visited and the middle is left out.
    for (int x = 0; x < kWidth; x += x + 1 == kWidth / 10 ? kWidth * 8 / 10 : 1) {
      const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
      // Packs the top 4 bits of each channel into one 12-bit key, so nearly equal colours are
      // counted together.
      ++colours[(p[i] >> 4) << 8 | (p[i + 1] >> 4) << 4 | (p[i + 2] >> 4)];
      ++total;
    }
  }
  int most = 0;
  for (const auto& [colour, n] : colours) most = std::max(most, n);
  EXPECT_GT(colours.size(), 8u);
  // Many colours alone would not do: a flat view with a few stray pixels has those too. So the
  // commonest colour must also stay below 70 per cent.
  EXPECT_LT(most, total * 7 / 10) << "one colour covers most of the view";
  if (HasFailure()) {
    const std::filesystem::path got =
        std::filesystem::temp_directory_path() / (std::string(GetParam()) + "-got.png");
    stbi_write_png(got.c_str(), kWidth, kHeight, 4, p.data(), kWidth * 4);
    ADD_FAILURE() << "drawn: " << got;
  }
  ASSERT_TRUE(runner.Finish());
}

// A camera picture takes the simulated scenery's place, upright and cropped to the view's
// shape: a 4:3 picture, red above and blue below with green bands along its top and bottom
// edges, fills the 16:9 view with its bands cut off.
TEST_P(CameraScenes, ShowTheCameraPictureUprightAndCroppedInPlaceOfTheScenery) {
  // At 64 pixels wide, a 16:9 view has room for 64 × 9 / 16 = 36 of the 48 rows, so 6 are cut off
  // at the top and 6 at the bottom. The bands are 4 rows high and must vanish completely.
  constexpr int kPictureWidth = 64, kPictureHeight = 48, kBand = 4;
  std::vector<unsigned char> picture;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const bool band = y < kBand || y >= kPictureHeight - kBand;
      const bool top = y < kPictureHeight / 2;
      // Rows go from the top down, four bytes a pixel: red in the upper half, blue in the lower,
      // green in the bands.
      picture.insert(picture.end(), {static_cast<unsigned char>(!band && top ? 230 : 10),
                                     static_cast<unsigned char>(band ? 230 : 10),
                                     static_cast<unsigned char>(!band && !top ? 230 : 10), 255});
    }
  }
  HeadlessOptions options;
  options.scene = GetParam();
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = 90;
  GameSession runner(options, nullptr);
  ASSERT_TRUE(runner.Setup());
  // The geospatial scene starts on its privacy notice, with the camera off.
  if (GameObject* start =
          runner.engine().scene().FindByPath("Canvas/PrivacyPromptCanvas/GetStartedButton")) {
    // Clicked before the session is stepped, so all its frames run with the notice dismissed.
    // Scenes without this button skip the block.
    ASSERT_TRUE(start->GetComponent<Button>()->Click());
  }
  front_->Attach(runner.engine());
  while (runner.Step()) {
  }
  // Set after the last step and before the draw; `picture` stays alive until it has been cleared
  // again below.
  front_->SetCameraPicture(picture.data(), kPictureWidth, kPictureHeight);
  front_->DrawFrame(false);
  const Pixels p = front_->ReadPixels();
  // The front end outlives this test, so a picture left in place would hide the scenery in the
  // next one.
  front_->SetCameraPicture(nullptr, 0, 0);
  front_->Present();
  front_->Detach();
  // The left and right tenths of the view, beside the scenes' panels and prompts, by halves.
  std::array<int, 2> red{}, blue{}, green{}, seen{};
  for (int y = 0; y < kHeight; ++y) {
    const size_t half = y < kHeight / 2 ? 0 : 1;
    // The same two side strips as in the test above, this time over the full height, because the
    // top rows matter here.
    for (int x = 0; x < kWidth; x += x + 1 == kWidth / 10 ? kWidth * 8 / 10 : 1) {
      const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
      // By the strongest channel: the scenes' see-through planes tint what is behind them.
      const int r = p[i], g = p[i + 1], b = p[i + 2];
      // A pixel counts as red when red leads both other channels by more than 80; blue and green
      // are judged alike, and anything less clear counts for none of them.
      red[half] += r > g + 80 && r > b + 80;
      blue[half] += b > r + 80 && b > g + 80;
      green[half] += g > r + 80 && g > b + 80;
      ++seen[half];
    }
  }
  // Each half has 90 rows of 65 sampled columns, 5850 pixels, so more than 1170 must be clearly
  // red above and clearly blue below. The rest may be covered or tinted by the scene's own
  // content.
  EXPECT_GT(red[0], seen[0] / 5) << "the picture's upper half shows above";
  EXPECT_GT(blue[1], seen[1] / 5) << "the picture's lower half shows below";
  // No red below and no blue above: a picture drawn upside down would swap them.
  EXPECT_EQ(red[1] + blue[0], 0) << "the picture is upright";
  EXPECT_EQ(green[0] + green[1], 0) << "the picture's top and bottom edges are cropped away";
  if (HasFailure()) {
    const std::filesystem::path got =
        std::filesystem::temp_directory_path() / (std::string(GetParam()) + "-camera-got.png");
    stbi_write_png(got.c_str(), kWidth, kHeight, 4, p.data(), kWidth * 4);
    ADD_FAILURE() << "drawn: " << got;
  }
  ASSERT_TRUE(runner.Finish());
}

// Both CameraScenes tests run once for each of these scenes.
INSTANTIATE_TEST_SUITE_P(ArScenes, CameraScenes,
                         ::testing::Values("Morvelle_ARGallery", "Morvelle_Navigation",
                                           "Morvelle_Geospatial"));

// These two get the plain drawing check: the scene the game starts in and the tunnel.
INSTANTIATE_TEST_SUITE_P(StartupAndTunnel, GameScenes,
                         ::testing::Values(kStartupScene, "Morvelle_Tunnel"));

}  // namespace
}  // namespace morvelle::frontend
