/*
 * Opens the window, OpenGL context, Dear ImGui, renderers, input and audio, and ties them to an
 * engine through its sampleInput and draw hooks. PumpEvents collects SDL events into the input
 * mapper; the sampleInput hook then hands the input to the engine, and the draw hook draws the
 * scene with the UI over it. Present swaps the buffers and limits how many frames are queued. Impl
 * holds the state they share, and Detach gives the engine its former hooks back.
 */
#include "frontend/frontend.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <vector>

#include "frontend/audio_player.h"
#include "frontend/dev_overlay.h"
#include "frontend/device_panel.h"
#include "frontend/gl_api.h"
#include "frontend/input_mapper.h"
#include "frontend/scene_renderer.h"
#include "frontend/ui_layer.h"
#include "frontend/ui_renderer.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/web_page.h"

namespace morvelle::frontend {
namespace {

constexpr float kUiFontPixels = 48.0f;
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Has to run right after the call that failed, since a later SDL call can replace the message.
std::string SdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

}  // namespace

// Owns what Open creates. Open can return at any step, so the null pointers and the three imgui
// flags record how far it got and the destructor undoes just that much.
struct Frontend::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool imgui = false;
  bool imguiSdl = false;
  bool imguiGl = false;
  std::unique_ptr<SceneRenderer> renderer;
  std::unique_ptr<AudioPlayer> audio;
  std::unique_ptr<InputMapper> input;
  UiLayer ui;
  std::unique_ptr<UiRenderer> uiRenderer;
  DevOverlay overlay;
  DevicePanel devicePanel;
  bool showFrameRate = false;
  bool finishFrames = false;
  GLsync frameFence = nullptr;  // the last presented frame's end
  Engine* engine = nullptr;
  // The engine's own hooks, saved by Attach and put back by Detach.
  std::function<void()> previousSampleInput;
  std::function<void()> previousDraw;
  std::string lastScene;
  uint64_t lastPresent = 0;
  bool cursorReleased = false;  // Escape freed a cursor the game locks

  /// Gives the cursor the lock and visibility the game asks for, unless the
  /// player freed it with Escape, the window lost the focus or the overlay
  /// wants the mouse.
  void SyncCursor(bool focusLost) {
    if (engine == nullptr) return;
    const AppSettings& s = engine->settings();
    const bool wantsLock = s.cursorLock == CursorLockMode::Locked;
    // Once the game stops asking for the lock, the Escape is forgotten, so its next request takes
    // effect without a click.
    if (!wantsLock) cursorReleased = false;
    const bool lock = wantsLock && !cursorReleased && !focusLost && !overlay.visible;
    // Compared with the mode actually in force, so SDL is called on a change. If the driver
    // refuses the lock, the mode stays absolute and the next call tries again.
    if (lock != input->relativeMouse()) {
      // Where the video driver cannot lock the mouse, it keeps reporting positions.
      const bool relative = SDL_SetRelativeMouseMode(lock ? SDL_TRUE : SDL_FALSE) == 0 && lock;
      input->SetRelativeMouse(relative);
    }
    // A locked cursor stays hidden whatever the game's visibility setting says. Once the lock is
    // off, the player's Escape or the overlay shows it even if the game hides it.
    const bool show = !lock && (s.cursorVisible || cursorReleased || overlay.visible);
    if ((SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) != show)
      SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }

  // The order matters: OpenGL objects and the ImGui backends go while the context still exists,
  // then the ImGui context, the OpenGL context and the window. SDL's subsystems come last, pairing
  // with the start in Open, which creates an Impl after that start has succeeded.
  ~Impl() {
    if (frameFence != nullptr) glDeleteSync(frameFence);
    audio.reset();
    renderer.reset();
    uiRenderer.reset();
    if (imguiGl) ImGui_ImplOpenGL3_Shutdown();
    if (imguiSdl) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (context != nullptr) SDL_GL_DeleteContext(context);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  Vec2 WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  // Size in pixels, which on a high-density display exceeds the window units: a window 1280 units
  // wide can be 2560 pixels wide.
  Vec2 DrawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  void UpdateSizes() {
    const Vec2 win = WindowSize(), px = DrawableSize();
    input->SetWindowSize(static_cast<int>(win.x), static_cast<int>(win.y), static_cast<int>(px.x),
                         static_cast<int>(px.y));
  }
};

Frontend::Frontend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The engine's hooks point at this object, so they must be taken out before impl_ goes.
Frontend::~Frontend() { Detach(); }

Result<std::unique_ptr<Frontend>> Frontend::Open(const FrontendOptions& options) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Error{SdlError("no display")};
  }
  auto impl = std::make_unique<Impl>();
  // SDL applies these attributes when the window and context are created, so they have to be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
  if (impl->window == nullptr) return Error{SdlError("cannot open a window")};
  impl->context = SDL_GL_CreateContext(impl->window);
  if (impl->context == nullptr) return Error{SdlError("no OpenGL 3.3 core context")};
  // The version is coded as ten times the major number plus the minor, so 33 means 3.3. The query
  // needs a current context, which the creation above provides.
  if (epoxy_gl_version() < 33) return Error{"the OpenGL driver offers less than version 3.3"};
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  impl->imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written into the working folder
  // The first font added becomes the default, so the developer windows use the built-in one and
  // the larger font is left to the game's UI.
  io.Fonts->AddFontDefault();
  ImFont* uiFont = nullptr;
  for (const std::filesystem::path& file : {options.font, std::filesystem::path(kSystemFont)}) {
    std::error_code ec;
    // Dear ImGui can assert on a font file it cannot open, so missing files are skipped before the
    // call. The loop falls from the configured font to the system one, and then to none.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) continue;
    uiFont = io.Fonts->AddFontFromFileTTF(file.string().c_str(), kUiFontPixels);
    if (uiFont != nullptr) break;
  }
  // The UI layer gets the size the glyphs were made at: 48 for a loaded file, 13 for the built-in
  // font that stands in when uiFont is null.
  impl->ui.SetFont(uiFont, uiFont != nullptr ? kUiFontPixels : 13.0f);
  ImGui::StyleColorsDark();
  impl->imguiSdl = ImGui_ImplSDL2_InitForOpenGL(impl->window, impl->context);
  impl->imguiGl = ImGui_ImplOpenGL3_Init(kGlslVersion);
  // Both results are stored before this test, so if one backend fails the destructor still shuts
  // the other down.
  if (!impl->imguiSdl || !impl->imguiGl) return Error{"cannot start the UI drawing (Dear ImGui)"};

  impl->uiRenderer = std::make_unique<UiRenderer>();
  if (Status s = impl->uiRenderer->Init(); !s) return Error{"cannot draw the UI: " + s.error()};
  impl->renderer = std::make_unique<SceneRenderer>();
  impl->renderer->SetImageDirs(options.imageDirs);
  if (Status s = impl->renderer->Init(); !s) return Error{"cannot draw the scene: " + s.error()};

  // In Auto mode the mouse acts as a finger when no touch device is present at this moment; On
  // forces it even beside a touch screen.
  const bool touchScreen = SDL_GetNumTouchDevices() > 0;
  const bool mouseAsTouch = options.mouseTouch == MouseTouch::On ||
                            (options.mouseTouch == MouseTouch::Auto && !touchScreen);
  impl->input = std::make_unique<InputMapper>(mouseAsTouch);
  // The mapper needs the sizes before the first event, without waiting for a resize.
  impl->UpdateSizes();
  impl->audio = std::make_unique<AudioPlayer>(options.soundDirs);
  impl->showFrameRate = options.showFrameRate;
  impl->finishFrames = options.finishFrames;
  impl->lastPresent = SDL_GetPerformanceCounter();
  return std::unique_ptr<Frontend>(new Frontend(std::move(impl)));
}

void Frontend::Attach(Engine& engine) {
  // Detaching first means attaching twice does not save this object's own hook as the previous
  // one, which would make sampleInput call itself without end. The engine must still exist when
  // Detach runs, as that writes to it.
  Detach();
  Impl& d = *impl_;
  d.engine = &engine;
  // The frame-rate display (F3) shows where each frame's time goes.
  engine.measureFrameTimes = true;
  d.previousSampleInput = engine.sampleInput;
  d.previousDraw = engine.draw;
  d.lastScene = engine.ActiveSceneName();
  d.input->onPointer = [this](PointerPhase phase, int id, Vec2 pixel) {
    Impl& i = *impl_;
    if (i.engine == nullptr) return;
    // The UI is laid out in window units (ImGui's), the input in drawable pixels.
    const Vec2 win = i.WindowSize(), px = i.DrawableSize();
    // Pixels to window units: 2560 pixels over 1280 units gives 0.5, so pixel 1000 becomes 500. A
    // drawable size of zero falls back to 1 instead of dividing by it.
    const Vec2 scale{px.x > 0 ? win.x / px.x : 1.0f, px.y > 0 ? win.y / px.y : 1.0f};
    i.ui.Pointer(i.engine->scene(), win, phase, id, {pixel.x * scale.x, pixel.y * scale.y});
  };
  engine.sampleInput = [this] {
    Impl& i = *impl_;
    // Clears the UI layer's state when the scene's name changes, before any edit is applied to the
    // new scene.
    if (i.engine->ActiveSceneName() != i.lastScene) {
      i.lastScene = i.engine->ActiveSceneName();
      i.ui.Reset();
    }
    i.ui.ApplyEdits(i.engine->scene());
    i.SyncCursor(focusLost_);
    i.input->Apply(i.engine->input());
    // The earlier hook runs last, so it finds this frame's input already applied.
    if (i.previousSampleInput) i.previousSampleInput();
  };
  // Unlike sampleInput, the earlier draw hook is not called from here; it is kept just to be
  // restored.
  engine.draw = [this] { DrawFrame(); };
  // Pages open in the desktop's browser, the address passed as one argument.
  WebPage::SetOpener(WebPage::LaunchDesktopBrowser);
}

void Frontend::Detach() {
  // Does nothing when no engine is attached, so it can be called repeatedly.
  if (!impl_ || impl_->engine == nullptr) return;
  Impl& d = *impl_;
  d.engine->sampleInput = d.previousSampleInput;
  d.engine->draw = d.previousDraw;
  // The callers' handlers for keys, UI actions and walks are dropped along with the hooks. After
  // moving to another engine they have to be set again.
  d.input->onPointer = nullptr;
  d.input->onKey = nullptr;
  WebPage::SetOpener({});
  d.ui.onAction = nullptr;
  d.devicePanel.onWalk = nullptr;
  d.ui.Reset();
  d.engine = nullptr;
}

void Frontend::SetKeyHandler(std::function<void(const std::string& key, bool down)> handler) {
  impl_->input->onKey = std::move(handler);
}

void Frontend::SetUiActionHandler(std::function<void(const nlohmann::ordered_json&)> handler) {
  impl_->ui.onAction = std::move(handler);
}

void Frontend::SetDeviceWalkHandler(
    std::function<void(float eastMetres, float northMetres)> handler) {
  impl_->devicePanel.onWalk = std::move(handler);
}

void Frontend::SetCameraPicture(const unsigned char* rgba, int width, int height) {
  impl_->renderer->SetCameraPicture(rgba, width, height);
}

// Empties the event queue and returns false if the player asked to close; events after that
// request are still handled.
bool Frontend::PumpEvents() {
  Impl& d = *impl_;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    // Dear ImGui sees every event, including the shortcuts that are consumed below.
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    if (e.type == SDL_QUIT) open = false;
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          open = false;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focusLost_ = true;
          // The key-up events go to another window once the focus is lost, so held keys and
          // buttons are let go here or they would stay down.
          d.input->ReleaseAll();
          d.audio->SetPaused(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focusLost_ = false;
          d.audio->SetPaused(false);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          d.UpdateSizes();
          break;
        default:
          break;
      }
      continue;
    }
    // Repeats are left out, so holding F1 toggles the overlay once instead of flickering.
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      const SDL_Keycode key = e.key.keysym.sym;
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      if (key == SDLK_F1) {
        d.overlay.visible = !d.overlay.visible;
        continue;
      }
      if (key == SDLK_F2) {
        d.devicePanel.visible = !d.devicePanel.visible;
        continue;
      }
      if (key == SDLK_F3) {
        d.showFrameRate = !d.showFrameRate;
        continue;
      }
      if (key == SDLK_F11 || (alt && key == SDLK_RETURN)) {
        // The desktop flag includes the plain full-screen bit, so either kind counts as full
        // screen and the toggle returns to a window.
        const bool full = (SDL_GetWindowFlags(d.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(d.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        d.UpdateSizes();
        continue;
      }
      if (ctrl && key == SDLK_q) {
        open = false;
        continue;
      }
      // Escape frees a locked cursor; the game still sees the key.
      if (key == SDLK_ESCAPE && d.input->relativeMouse()) d.cursorReleased = true;
    }
    // A click into the window takes a freed cursor back.
    if (e.type == SDL_MOUSEBUTTONDOWN && d.cursorReleased && !io.WantCaptureMouse) {
      // SyncCursor takes the lock again at the next input sample. The click itself still goes on
      // to the mapper below.
      d.cursorReleased = false;
    }
    // While a text field is being edited, typing is reported as captured, so that the mapper can
    // keep it from the game.
    d.input->Handle(e, io.WantCaptureMouse, io.WantCaptureKeyboard || d.ui.editingText());
  }
  return open;
}

// Draws one frame into the back buffer without showing it; Present does that. The chrome flag
// covers the frame-rate line and the pause notice, while the UI, overlay and device panel are
// drawn either way.
void Frontend::DrawFrame(bool chrome) {
  Impl& d = *impl_;
  const auto start = std::chrono::steady_clock::now();
  const Vec2 px = d.DrawableSize();
  if (d.engine != nullptr) {
    d.renderer->Draw(d.engine->scene(), static_cast<int>(px.x), static_cast<int>(px.y));
    // Read after Draw, so the counts belong to this frame.
    times_.drawCalls = d.renderer->stats().drawCalls;
    times_.triangles = d.renderer->stats().triangles;
    times_.hidden = d.renderer->stats().hidden;
    d.audio->Sync(d.engine->scene());
  } else {
    // Without an engine the frame is black, but the ImGui frame below still runs from start to
    // end.
    glViewport(0, 0, static_cast<int>(px.x), static_cast<int>(px.y));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // The backends pass on display size, time and input, so they go before ImGui::NewFrame.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const Vec2 win = d.WindowSize();
  if (d.engine != nullptr) {
    d.ui.Draw(d.engine->scene(), win);
    d.overlay.Draw(*d.engine);
    d.devicePanel.Draw(*d.engine);
  }
  if (chrome) {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    if (d.showFrameRate) {
      // Update and physics of the last frame the engine ran; drawing of the last drawing.
      const FrameTimings ft = d.engine != nullptr ? d.engine->lastFrameTimings() : FrameTimings{};
      char text[128];
      // Update and physics often take a few microseconds: three decimals show them.
      std::snprintf(text, sizeof text, "%.0f fps  update %.3f ms  physics %.3f ms  draw %.2f ms",
                    times_.fps, ft.updateMs(), ft.physicsMs, times_.drawMs);
      const ImVec2 size = ImGui::CalcTextSize(text);
      // The bottom right corner: the scenes keep their counters and buttons
      // along the top, the developer panels sit on the left.
      const ImVec2 at(win.x - size.x - 8, win.y - size.y - 6);
      fg->AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + size.x + 4, at.y + size.y + 2),
                        IM_COL32(0, 0, 0, 140), 3.0f);
      fg->AddText(at, IM_COL32(255, 255, 255, 230), text);
    }
    if (focusLost_) {
      const char* text = "Paused";
      const ImVec2 size = ImGui::CalcTextSize(text);
      fg->AddText(ImVec2((win.x - size.x) * 0.5f, win.y * 0.5f), IM_COL32(255, 255, 255, 255),
                  text);
    }
  }
  ImGui::Render();
  // The finished draw data goes to this program's own renderer rather than the ImGui backend's
  // draw function.
  d.uiRenderer->Render(*ImGui::GetDrawData());
  // The rasteriser works at the swap unless asked to finish now.
  if (d.showFrameRate || d.finishFrames) glFinish();
  // Without the glFinish above this is mostly the time to issue commands; with it, the time until
  // the drawing is done.
  times_.drawMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Frontend::Present() {
  Impl& d = *impl_;
  SDL_GL_SwapWindow(d.window);
  // At most one frame in flight: where nothing holds the swap back (no vertical
  // sync, the offscreen driver) the driver would queue frame after frame, and
  // its memory with them, faster than it can draw them.
  if (d.frameFence != nullptr) {
    // Waits for the frame before the one just swapped, for one second at most (the limit is in
    // nanoseconds). The flush bit makes sure the fence has been sent, and the result is not
    // checked, so a stalled driver slows the loop instead of stopping it.
    glClientWaitSync(d.frameFence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    glDeleteSync(d.frameFence);
  }
  d.frameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const uint64_t now = SDL_GetPerformanceCounter();
  const double seconds =
      static_cast<double>(now - d.lastPresent) / static_cast<double>(SDL_GetPerformanceFrequency());
  d.lastPresent = now;
  if (seconds > 0.0) {
    const double fps = 1.0 / seconds;
    // A running average in which a new frame counts one tenth: at 60, a single frame at 30 gives
    // 57. The first measurement is taken as it is.
    times_.fps = times_.fps <= 0.0 ? fps : times_.fps * 0.9 + fps * 0.1;
  }
}

void Frontend::SetVSync(bool on) { SDL_GL_SetSwapInterval(on ? 1 : 0); }

// Reads the back buffer, so it belongs between DrawFrame and Present: after a swap that buffer's
// content is undefined. A window with no area gives an empty result.
std::vector<unsigned char> Frontend::ReadPixels() const {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return {};
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Alignment 1 rules out padding, so a row is exactly w * 4 bytes as the copy below expects.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run bottom up; a PNG's top down. Written opaque.
  std::vector<unsigned char> flipped(pixels.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    // With three rows, output rows 0, 1 and 2 come from rows 2, 1 and 0.
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(h - 1 - y) * row),
                row, flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * row));
  }
  // Alpha is every fourth byte, starting at index 3.
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  return flipped;
}

Status Frontend::SaveScreenshot(const std::filesystem::path& file) const {
  const int w = width(), h = height();
  const std::vector<unsigned char> pixels = ReadPixels();
  if (pixels.empty()) return Error{"the window has no pixels to save"};
  // The last argument is the length of a row in bytes; a result of 0 means the file was not
  // written.
  if (stbi_write_png(file.string().c_str(), w, h, 4, pixels.data(), w * 4) == 0) {
    return Error{file.string() + ": cannot write the screenshot"};
  }
  return {};
}

// In drawable pixels, not window units, to match what ReadPixels returns.
int Frontend::width() const { return static_cast<int>(impl_->DrawableSize().x); }
int Frontend::height() const { return static_cast<int>(impl_->DrawableSize().y); }
SDL_Window* Frontend::window() const { return impl_->window; }
bool Frontend::mouseAsTouch() const { return impl_->input->mouseAsTouch(); }
bool Frontend::hasAudio() const { return impl_->audio->open(); }
bool Frontend::overlayVisible() const { return impl_->overlay.visible; }
void Frontend::SetOverlayVisible(bool visible) { impl_->overlay.visible = visible; }

}  // namespace morvelle::frontend
