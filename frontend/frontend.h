// The desktop front end: a window with an OpenGL 3.3 core context (SDL2,
// libepoxy), the 3D scene (SceneRenderer), the UI model and the developer
// overlay (Dear ImGui), real input (InputMapper) and sound (AudioPlayer).
//
// Attach hooks it into an engine: the input phase takes the window's input,
// and the drawing phase draws the frame. The caller runs the loop:
//   while (frontend.PumpEvents()) { engine.Frame(dt); frontend.Present(); }
// Keys of its own (not passed to the game): F1 developer overlay, F3 frame
// rate with the frame's update, physics and drawing times, F11 or Alt+Enter
// full screen, Ctrl+Q quit.
//
// One front end at a time (Dear ImGui and SDL are process-wide).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/result.h"

struct SDL_Window;

namespace morvelle {
class Engine;
}

namespace morvelle::frontend {

enum class MouseTouch { Auto, On, Off };

struct FrontendOptions {
  std::string title = "Morvelle";
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  /// Auto: the mouse's left button acts as a touch unless a touch screen is there.
  MouseTouch mouseTouch = MouseTouch::Auto;
  /// The frame-rate strip (F3 toggles it).
  bool showFrameRate = false;
  /// Finish every frame's drawing before its time is read, so that the
  /// drawing time includes the rasterising (which otherwise happens at the
  /// swap). On while the frame rate is shown, and for --timings.
  bool finishFrames = false;
  /// Where clip files are looked up, in order.
  std::vector<std::filesystem::path> soundDirs;
  /// Where the pictures that materials name are looked up, in order (the
  /// build's own pictures are looked up last).
  std::vector<std::filesystem::path> imageDirs;
  /// A TrueType font for the UI; empty or unreadable: a system font, else ImGui's own.
  std::filesystem::path font;
};

struct FrameTimes {
  double drawMs = 0.0;  ///< the last drawing phase (3D, UI, overlay), finished when timed
  double fps = 0.0;     ///< smoothed frames a second
  int drawCalls = 0;    ///< of the last 3D drawing
  int triangles = 0;
  int hidden = 0;  ///< objects left out as wholly covered
};

class Frontend {
 public:
  /// Opens the window. Fails with a message saying why (no display, no
  /// OpenGL 3.3) and leaves nothing behind.
  static Result<std::unique_ptr<Frontend>> Open(const FrontendOptions& options);
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  /// Takes the engine's input and drawing phases (the input phase keeps what
  /// was there, e.g. a scripted input, and runs it after the window's input).
  /// The engine must outlive the front end or Detach.
  void Attach(Engine& engine);
  void Detach();

  /// Keys from the window go here instead of straight into the engine's input
  /// model (empty: straight in). Set after Attach.
  void SetKeyHandler(std::function<void(const std::string& key, bool down)> handler);

  /// Told of every change the front end's UI drawing makes to the game's UI
  /// (an input script event); set after Attach.
  void SetUiActionHandler(std::function<void(const nlohmann::ordered_json&)> handler);

  /// Where the device panel's map drags go (metres east, north); set after
  /// Attach. Empty: straight to the simulated device.
  void SetDeviceWalkHandler(std::function<void(float eastMetres, float northMetres)> handler);

  /// A camera picture behind the AR scenes instead of the simulated room and street
  /// (RGBA rows from the top; null: the simulated scenery). The desktop has no camera of its
  /// own; the picture comes from the caller.
  void SetCameraPicture(const unsigned char* rgba, int width, int height);

  /// Handles the window's events. False once the player closed the window.
  bool PumpEvents();
  /// The window lost the focus (the game should pause).
  bool focusLost() const { return focusLost_; }
  /// Draws the current state of the engine's scene into the back buffer: what
  /// the drawing phase does, callable while paused. `chrome`: the frame rate
  /// and paused notice too.
  void DrawFrame(bool chrome = true);
  /// Shows the drawn frame.
  void Present();
  /// Waits for the display's vertical sync on Present (when the driver can).
  void SetVSync(bool on);
  /// The back buffer as RGBA rows from the top, opaque: call after a draw,
  /// before Present.
  std::vector<unsigned char> ReadPixels() const;
  /// Saves the back buffer as PNG: call after a draw, before Present.
  Status SaveScreenshot(const std::filesystem::path& file) const;

  /// Drawable size in pixels.
  int width() const;
  int height() const;
  SDL_Window* window() const;
  const FrameTimes& times() const { return times_; }
  bool mouseAsTouch() const;
  /// Sound plays (an audio device was opened).
  bool hasAudio() const;
  bool overlayVisible() const;
  void SetOverlayVisible(bool visible);

 private:
  struct Impl;
  explicit Frontend(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  bool focusLost_ = false;
  FrameTimes times_;
};

}  // namespace morvelle::frontend
