// The browser front end: the page's canvas with a WebGL 2 context, the same
// scene renderer, UI drawing (Dear ImGui), developer panels (F1, F2) and input
// mapper as the desktop, fed
// by the page's touch, mouse, keyboard, focus and visibility events
// (emscripten's html5.h). The canvas follows its CSS size at the device pixel
// ratio, so it fills the screen upright or sideways.
//
// The page runs the loop: every animation frame, the caller steps the engine,
// whose drawing phase draws here. One front end at a time (Dear ImGui and the
// page's event callbacks are process-wide).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/result.h"

namespace morvelle {
class Engine;
}

namespace morvelle::frontend {

struct WebFrontendOptions {
  /// The canvas, as a CSS selector.
  std::string canvas = "#canvas";
  /// A TrueType font for the UI (in the packed data); unreadable: ImGui's own.
  std::string font = "/fonts/DejaVuSans.ttf";
};

class WebFrontend {
 public:
  /// Makes the WebGL 2 context on the canvas and starts the UI drawing. Fails
  /// with a message saying why (no WebGL 2, shaders the driver refuses).
  static Result<std::unique_ptr<WebFrontend>> Open(const WebFrontendOptions& options);
  ~WebFrontend();
  WebFrontend(const WebFrontend&) = delete;
  WebFrontend& operator=(const WebFrontend&) = delete;

  /// Takes the engine's input and drawing phases, as the desktop front end does.
  void Attach(Engine& engine);
  void Detach();
  /// Keys go here instead of straight into the input model; set after Attach.
  void SetKeyHandler(std::function<void(const std::string& key, bool down)> handler);
  /// Told of every change the UI drawing makes to the game's UI; set after Attach.
  void SetUiActionHandler(std::function<void(const nlohmann::ordered_json&)> handler);
  /// Where a drag on the device panel's map walks the simulated device; set after Attach.
  void SetDeviceWalkHandler(std::function<void(float east, float north)> handler);
  /// The device panel (the simulated phone from above, in scenes with prize positions) is
  /// shown from the start, as in the desktop's window; F2 shows or hides it, F1 the scene's
  /// objects and the log.
  void SetDevicePanelVisible(bool visible);

  /// The phone's own sensors are in use: its camera (platform/device/web_camera.h) shows
  /// behind the AR scenes, opened while one is on screen and closed when it goes. Off: the
  /// AR scenes' simulated room and street.
  void UsePhoneSensors(bool on);

  /// Follows the canvas's CSS size and the device pixel ratio; call once a frame, before stepping.
  void UpdateSize();
  /// Draws the engine's scene and UI into the canvas.
  void DrawFrame();
  /// The page is hidden (another tab, the phone locked): the game should pause.
  bool hidden() const { return hidden_; }

 private:
  struct Impl;
  explicit WebFrontend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  bool hidden_ = false;
};

/// SDL's lower-case key name (as the desktop game binds keys) for a KeyboardEvent.code of
/// the page ("KeyA" -> "a", "ArrowUp" -> "up", "ShiftLeft" -> "left shift"); empty when
/// the game has no name for it.
std::string KeyNameOfCode(const std::string& code);

}  // namespace morvelle::frontend
