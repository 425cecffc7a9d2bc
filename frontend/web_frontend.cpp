#include "frontend/web_frontend.h"

#include <backends/imgui_impl_opengl3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/dev_overlay.h"
#include "frontend/device_panel.h"
#include "frontend/gl_api.h"
#include "frontend/input_mapper.h"
#include "frontend/scene_renderer.h"
#include "frontend/ui_layer.h"
#include "frontend/ui_renderer.h"
#include "platform/ar/camera_view.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/web_camera.h"

namespace morvelle::frontend {
namespace {

constexpr float kUiFontPixels = 48.0f;

// ImGui 1.86 reads keys from io.KeysDown by these indexes (the page's keyCode values).
constexpr int kKeyTab = 9, kKeyBackspace = 8, kKeyEnter = 13, kKeyEscape = 27, kKeyLeft = 37,
              kKeyRight = 39, kKeyDelete = 46, kKeyHome = 36, kKeyEnd = 35;

// A key the browser should still have: reload, its own full screen and tools, and any
// combination with Ctrl or Meta (copy, paste, new tab).
bool BrowserKey(const EmscriptenKeyboardEvent& e) {
  const std::string_view code = e.code;
  return e.ctrlKey || e.metaKey || code == "F5" || code == "F11" || code == "F12";
}

}  // namespace

struct WebFrontend::Impl {
  std::string canvas;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  bool imgui = false;
  bool imguiGl = false;
  std::unique_ptr<SceneRenderer> renderer;
  std::unique_ptr<InputMapper> input;
  UiLayer ui;
  DevOverlay overlay;
  DevicePanel devicePanel;
  std::unique_ptr<UiRenderer> uiRenderer;
  Engine* engine = nullptr;
  std::function<void()> previousSampleInput;
  std::function<void()> previousDraw;
  std::string lastScene;
  double cssWidth = 1, cssHeight = 1;
  int pixelWidth = 1, pixelHeight = 1;
  double lastFrame = 0;
  // ImGui's pointer: the mouse, else the first finger down, in CSS pixels.
  float pointerX = -1, pointerY = -1;
  bool pointerDown = false;
  int64_t pointerFinger = -1;
  bool useCamera = false;
  bool cameraOpen = false;  // an AR scene is on screen and the camera was opened for it
  // The page's text box has the focus: a text field is being edited through it.
  bool textFocused = false;
  Ref<GameObject> textField;  // the field the text box was focused for
  std::vector<char> textBuffer = std::vector<char>(4096);

  /// A field is being edited that the text box does not serve yet.
  bool TextBoxBehind() const {
    return ui.editingText() && (!textFocused || textField.get() != ui.editedField());
  }

  /// Focuses the page's text box on the field being edited (bringing up a phone's keyboard),
  /// takes its text into the field, and lets it go when the edit ends.
  void FollowTextEditing();
  void FocusTextBox();

  /// Opens the camera while an AR scene is on screen (closes it when none is), and puts its
  /// latest frame into the renderer's camera picture.
  void FollowCamera();

  ~Impl() {
    renderer.reset();
    uiRenderer.reset();
    if (imguiGl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (context != 0) emscripten_webgl_destroy_context(context);
  }

  bool UiWantsMouse() const { return imgui && ImGui::GetIO().WantCaptureMouse; }
  bool UiWantsKeys() const {
    return imgui && (ImGui::GetIO().WantCaptureKeyboard || ui.editingText());
  }
};

// The page's JavaScript is kept as written: C++ formatting would break it.
// clang-format off
// The page's text box (Module.morvelleText): out of sight, it takes what a phone's on-screen
// keyboard (or any keyboard) types while a text field is edited; the browser does the editing
// (composition, suggestions, the caret), and the game shows its text. Enter, Escape, Tab, or
// the keyboard closed (the box loses the focus) end the edit.
EM_JS(void, morvelle_web_text_install, (), {
  if (Module.morvelleText) return;
  var input = document.createElement("input");
  input.type = "text";
  input.id = "morvelle-text";
  input.setAttribute("autocomplete", "off");
  input.setAttribute("autocapitalize", "off");
  input.setAttribute("autocorrect", "off");
  input.setAttribute("spellcheck", "false");
  input.setAttribute("enterkeyhint", "done");
  input.setAttribute("aria-label", "Text of the game's field");
  // 16 px: a smaller font makes iOS zoom the page in on focus.
  input.style.cssText = "position:fixed;left:0;bottom:0;width:1px;height:1px;opacity:0;border:0;padding:0;font-size:16px;pointer-events:none";
  document.body.appendChild(input);
  var t = Module.morvelleText = { input: input, focused: false, done: false };
  input.addEventListener("keydown", function(e) {
    if (e.key === "Enter" || e.key === "Escape" || e.key === "Tab") {
      t.done = true;
      e.preventDefault();
    }
  });
  input.addEventListener("blur", function() {
    if (t.focused) t.done = true;
    t.focused = false;
  });
  t.focus = function(text) {
    input.value = text;
    t.done = false;
    t.focused = true;
    input.focus({ preventScroll: true });
    input.setSelectionRange(text.length, text.length);
    if (window.morvelle) window.morvelle.textBox = true;
  };
  t.blur = function() {
    t.focused = false;
    input.blur();
    if (window.morvelle) window.morvelle.textBox = false;
  };
});

void WebFrontend::Impl::FollowCamera() {
  const bool ar = engine != nullptr && CameraSceneryOf(engine->scene()) != CameraScenery::None;
  if (ar != cameraOpen) {
    cameraOpen = ar;
    if (ar) {
      WebCamera::Open();
    } else {
      WebCamera::Close();
      renderer->ShowCameraPicture(0, 0);
    }
  }
  if (!cameraOpen) return;
  // The video's current frame straight into the picture's texture (no copy through the
  // game's memory); its size, or 0 while there is no frame to show.
  const int size = EM_ASM_INT({
    var cam = Module.morvelleCamera;
    if (!cam || cam.state !== "open" || !cam.video) return 0;
    var v = cam.video;
    if (v.readyState < 2 || !v.videoWidth || !v.videoHeight) return 0;
    if (cam.fresh || cam.everyFrame || !cam.uploaded) {
      GLctx.bindTexture(GLctx.TEXTURE_2D, GL.textures[$0]);
      GLctx.pixelStorei(GLctx.UNPACK_FLIP_Y_WEBGL, false);
      GLctx.texImage2D(GLctx.TEXTURE_2D, 0, GLctx.RGBA, GLctx.RGBA, GLctx.UNSIGNED_BYTE, v);
      GLctx.bindTexture(GLctx.TEXTURE_2D, null);
      cam.fresh = false;
      cam.uploaded = true;
    }
    return Math.min(v.videoWidth, 32767) * 32768 + Math.min(v.videoHeight, 32767);
  }, renderer->CameraTexture());
  renderer->ShowCameraPicture(size / 32768, size % 32768);
}

void WebFrontend::Impl::FocusTextBox() {
  morvelle_web_text_install();
  textFocused = true;
  textField = ui.editedField();
  EM_ASM({ Module.morvelleText.focus(UTF8ToString($0)); }, ui.editedText().c_str());
}

void WebFrontend::Impl::FollowTextEditing() {
  const bool editing = ui.editingText();
  if (TextBoxBehind()) FocusTextBox();
  if (!editing && textFocused) {
    textFocused = false;
    EM_ASM({ Module.morvelleText.blur(); });
  }
  if (!textFocused) return;
  // The box's text, and the caret as a byte offset into it.
  const int caret = EM_ASM_INT(
      {
        var input = Module.morvelleText.input;
        var v = input.value;
        stringToUTF8(v, $0, $1);
        var c = input.selectionStart === null ? v.length : input.selectionStart;
        return lengthBytesUTF8(v.slice(0, c));
      },
      textBuffer.data(), static_cast<int>(textBuffer.size()));
  ui.SetEditedText(std::string(textBuffer.data()), static_cast<size_t>(std::max(0, caret)));
  if (EM_ASM_INT({ return Module.morvelleText.done ? 1 : 0; }) != 0) {
    ui.FinishEditing();
    textFocused = false;
    EM_ASM({ Module.morvelleText.blur(); });
  }
}
// clang-format on

WebFrontend::WebFrontend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebFrontend::~WebFrontend() {
  Detach();
  const char* c = impl_->canvas.c_str();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_keypress_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_mousedown_callback(c, nullptr, true, nullptr);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_wheel_callback(c, nullptr, true, nullptr);
  emscripten_set_touchstart_callback(c, nullptr, true, nullptr);
  emscripten_set_touchmove_callback(c, nullptr, true, nullptr);
  emscripten_set_touchend_callback(c, nullptr, true, nullptr);
  emscripten_set_touchcancel_callback(c, nullptr, true, nullptr);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
}

Result<std::unique_ptr<WebFrontend>> WebFrontend::Open(const WebFrontendOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->canvas = options.canvas;
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  attrs.depth = EM_TRUE;
  attrs.antialias = EM_TRUE;
  attrs.alpha = EM_FALSE;
  // Screenshots of the canvas (tests, the player's own) read the last frame.
  attrs.preserveDrawingBuffer = EM_TRUE;
  impl->context = emscripten_webgl_create_context(impl->canvas.c_str(), &attrs);
  if (impl->context <= 0) return Error{"this browser offers no WebGL 2"};
  emscripten_webgl_make_context_current(impl->context);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  impl->imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.KeyMap[ImGuiKey_Tab] = kKeyTab;
  io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
  io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
  io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
  io.KeyMap[ImGuiKey_LeftArrow] = kKeyLeft;
  io.KeyMap[ImGuiKey_RightArrow] = kKeyRight;
  io.KeyMap[ImGuiKey_Delete] = kKeyDelete;
  io.KeyMap[ImGuiKey_Home] = kKeyHome;
  io.KeyMap[ImGuiKey_End] = kKeyEnd;
  io.Fonts->AddFontDefault();
  ImFont* uiFont = nullptr;
  std::error_code ec;
  if (!options.font.empty() && std::filesystem::is_regular_file(options.font, ec)) {
    uiFont = io.Fonts->AddFontFromFileTTF(options.font.c_str(), kUiFontPixels);
  }
  impl->ui.SetFont(uiFont, uiFont != nullptr ? kUiFontPixels : 13.0f);
  ImGui::StyleColorsDark();
  impl->imguiGl = ImGui_ImplOpenGL3_Init(kGlslVersion);
  if (!impl->imguiGl) return Error{"cannot start the UI drawing (Dear ImGui)"};

  impl->uiRenderer = std::make_unique<UiRenderer>();
  if (Status s = impl->uiRenderer->Init(); !s) return Error{"cannot draw the UI: " + s.error()};
  impl->renderer = std::make_unique<SceneRenderer>();
  if (Status s = impl->renderer->Init(); !s) return Error{"cannot draw the scene: " + s.error()};
  // The scenes' own images, then those painted at build time (both in the packed data).
  impl->renderer->SetImageDirs({"/scenes/images", "/images"});
  // A desktop browser's mouse acts as a touch, as the desktop game's does without a touch
  // screen; a phone's real touches come as touches.
  impl->input = std::make_unique<InputMapper>(true);
  // Text is typed into the page's own text box, so that a phone's keyboard comes up.
  impl->ui.UsePlatformEditor(true);
  impl->lastFrame = emscripten_get_now();

  std::unique_ptr<WebFrontend> front(new WebFrontend(std::move(impl)));
  WebFrontend* self = front.get();
  const char* c = self->impl_->canvas.c_str();

  const auto onKey = [](int type, const EmscriptenKeyboardEvent* e, void* data) -> EM_BOOL {
    Impl& d = *static_cast<WebFrontend*>(data)->impl_;
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    // The page's text box takes every key while a field is edited through it.
    if (d.textFocused) return EM_FALSE;
    if (d.imgui && e->keyCode > 0 && e->keyCode < 512) ImGui::GetIO().KeysDown[e->keyCode] = down;
    if (BrowserKey(*e)) return EM_FALSE;
    // The developer panels, as in the desktop window: F1 the scene's objects and the log,
    // F2 the device.
    const std::string_view key = e->code;
    if (key == "F1" || key == "F2") {
      if (down && !e->repeat) {
        bool& shown = key == "F1" ? d.overlay.visible : d.devicePanel.visible;
        shown = !shown;
      }
      return EM_TRUE;
    }
    if (!e->repeat) d.input->HandleKey(KeyNameOfCode(e->code), down, d.UiWantsKeys());
    // Typing into a text field still needs the keypress that carries the character.
    const std::string_view code = e->code;
    const bool typing = d.UiWantsKeys() && down && e->key[0] != '\0' && e->key[1] == '\0';
    return typing && code != "Space" ? EM_FALSE : EM_TRUE;
  };
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, onKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, onKey);
  emscripten_set_keypress_callback(
      EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true,
      [](int, const EmscriptenKeyboardEvent* e, void* data) -> EM_BOOL {
        Impl& d = *static_cast<WebFrontend*>(data)->impl_;
        if (d.textFocused) return EM_FALSE;
        if (d.imgui && e->charCode >= 32) ImGui::GetIO().AddInputCharacter(e->charCode);
        return EM_TRUE;
      });

  const auto onMouse = [](int type, const EmscriptenMouseEvent* e, void* data) -> EM_BOOL {
    Impl& d = *static_cast<WebFrontend*>(data)->impl_;
    const auto x = static_cast<float>(e->targetX), y = static_cast<float>(e->targetY);
    d.pointerX = x;
    d.pointerY = y;
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
      d.input->HandleMouseMotion(x, y, static_cast<float>(e->movementX),
                                 static_cast<float>(e->movementY));
      return EM_FALSE;
    }
    // The page's buttons: 0 left, 1 middle, 2 right; the model's: 0 left, 1 right, 2 middle.
    const int button = e->button == 0 ? 0 : e->button == 2 ? 1 : e->button == 1 ? 2 : -1;
    if (button < 0) return EM_FALSE;
    const bool down = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    if (button == 0) d.pointerDown = down;
    d.input->HandleMouseButton(button, down, x, y, d.UiWantsMouse());
    return EM_TRUE;
  };
  emscripten_set_mousedown_callback(c, self, true, onMouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, onMouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true, onMouse);
  emscripten_set_wheel_callback(
      c, self, true, [](int, const EmscriptenWheelEvent* e, void* data) -> EM_BOOL {
        Impl& d = *static_cast<WebFrontend*>(data)->impl_;
        // A notch of the wheel scrolls about 100 page pixels, one step for SDL; down is
        // positive on the page and negative for SDL.
        const double scale = e->deltaMode == DOM_DELTA_PIXEL ? 100.0 : 1.0;
        d.input->HandleWheel(static_cast<float>(-e->deltaX / scale),
                             static_cast<float>(-e->deltaY / scale), d.UiWantsMouse());
        return EM_TRUE;
      });

  const auto onTouch = [](int type, const EmscriptenTouchEvent* e, void* data) -> EM_BOOL {
    Impl& d = *static_cast<WebFrontend*>(data)->impl_;
    const InputMapper::FingerPhase phase =
        type == EMSCRIPTEN_EVENT_TOUCHSTART  ? InputMapper::FingerPhase::Down
        : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? InputMapper::FingerPhase::Move
                                             : InputMapper::FingerPhase::Up;
    for (int i = 0; i < e->numTouches; ++i) {
      const EmscriptenTouchPoint& t = e->touches[i];
      if (!t.isChanged) continue;
      const auto x = static_cast<float>(t.targetX), y = static_cast<float>(t.targetY);
      d.input->HandleFinger(t.identifier, phase, x / static_cast<float>(d.cssWidth),
                            y / static_cast<float>(d.cssHeight));
      // The first finger is ImGui's pointer (text fields, the developer panels).
      if (phase == InputMapper::FingerPhase::Down && d.pointerFinger < 0)
        d.pointerFinger = t.identifier;
      if (t.identifier == d.pointerFinger) {
        d.pointerX = x;
        d.pointerY = y;
        d.pointerDown = phase != InputMapper::FingerPhase::Up;
        if (!d.pointerDown) d.pointerFinger = -1;
      }
    }
    // A tap that began editing a field brings up the phone's keyboard: a browser shows it
    // only for a focus given while handling the player's touch.
    if (type == EMSCRIPTEN_EVENT_TOUCHEND && d.TextBoxBehind()) d.FocusTextBox();
    // Handled here: the page makes no mouse events of these touches, and does not scroll.
    return EM_TRUE;
  };
  emscripten_set_touchstart_callback(c, self, true, onTouch);
  emscripten_set_touchmove_callback(c, self, true, onTouch);
  emscripten_set_touchend_callback(c, self, true, onTouch);
  emscripten_set_touchcancel_callback(c, self, true, onTouch);

  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, self, true,
                               [](int, const EmscriptenFocusEvent*, void* data) -> EM_BOOL {
                                 static_cast<WebFrontend*>(data)->impl_->input->ReleaseAll();
                                 return EM_FALSE;
                               });
  emscripten_set_visibilitychange_callback(
      self, true, [](int, const EmscriptenVisibilityChangeEvent* e, void* data) -> EM_BOOL {
        auto* front = static_cast<WebFrontend*>(data);
        front->hidden_ = e->hidden != 0;
        if (front->hidden_) front->impl_->input->ReleaseAll();
        return EM_FALSE;
      });
  self->UpdateSize();
  return front;
}

void WebFrontend::Attach(Engine& engine) {
  Detach();
  Impl& d = *impl_;
  d.engine = &engine;
  d.previousSampleInput = engine.sampleInput;
  d.previousDraw = engine.draw;
  d.lastScene = engine.ActiveSceneName();
  d.input->onPointer = [this](PointerPhase phase, int id, Vec2 pixel) {
    Impl& i = *impl_;
    if (i.engine == nullptr) return;
    // The UI is laid out in CSS pixels (ImGui's units), the input in canvas pixels.
    const Vec2 css{static_cast<float>(i.cssWidth), static_cast<float>(i.cssHeight)};
    const Vec2 scale{css.x / static_cast<float>(i.pixelWidth),
                     css.y / static_cast<float>(i.pixelHeight)};
    i.ui.Pointer(i.engine->scene(), css, phase, id, {pixel.x * scale.x, pixel.y * scale.y});
  };
  engine.sampleInput = [this] {
    Impl& i = *impl_;
    if (i.engine->ActiveSceneName() != i.lastScene) {
      i.lastScene = i.engine->ActiveSceneName();
      i.ui.Reset();
    }
    i.FollowTextEditing();
    i.ui.ApplyEdits(i.engine->scene());
    i.input->Apply(i.engine->input());
    if (i.previousSampleInput) i.previousSampleInput();
  };
  engine.draw = [this] { DrawFrame(); };
}

void WebFrontend::Detach() {
  if (!impl_ || impl_->engine == nullptr) return;
  Impl& d = *impl_;
  d.engine->sampleInput = d.previousSampleInput;
  d.engine->draw = d.previousDraw;
  d.input->onPointer = nullptr;
  d.input->onKey = nullptr;
  d.ui.onAction = nullptr;
  d.devicePanel.onWalk = nullptr;
  d.ui.Reset();
  if (d.textFocused) {
    d.textFocused = false;
    EM_ASM({ Module.morvelleText.blur(); });
  }
  d.engine = nullptr;
}

void WebFrontend::SetKeyHandler(std::function<void(const std::string& key, bool down)> handler) {
  impl_->input->onKey = std::move(handler);
}

void WebFrontend::SetUiActionHandler(std::function<void(const nlohmann::ordered_json&)> handler) {
  impl_->ui.onAction = std::move(handler);
}

void WebFrontend::SetDeviceWalkHandler(std::function<void(float east, float north)> handler) {
  impl_->devicePanel.onWalk = std::move(handler);
}

void WebFrontend::SetDevicePanelVisible(bool visible) { impl_->devicePanel.visible = visible; }

void WebFrontend::UpdateSize() {
  Impl& d = *impl_;
  double w = 0, h = 0;
  emscripten_get_element_css_size(d.canvas.c_str(), &w, &h);
  if (w < 1 || h < 1) return;
  const double ratio = emscripten_get_device_pixel_ratio();
  const int pw = std::max(1, static_cast<int>(std::lround(w * ratio)));
  const int ph = std::max(1, static_cast<int>(std::lround(h * ratio)));
  if (pw != d.pixelWidth || ph != d.pixelHeight) {
    emscripten_set_canvas_element_size(d.canvas.c_str(), pw, ph);
  }
  d.cssWidth = w;
  d.cssHeight = h;
  d.pixelWidth = pw;
  d.pixelHeight = ph;
  d.input->SetWindowSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)), pw,
                         ph);
}

void WebFrontend::UsePhoneSensors(bool on) {
  impl_->useCamera = on;
  if (!on && impl_->cameraOpen) {
    impl_->cameraOpen = false;
    WebCamera::Close();
    impl_->renderer->ShowCameraPicture(0, 0);
  }
}

void WebFrontend::DrawFrame() {
  Impl& d = *impl_;
  if (d.useCamera) d.FollowCamera();
  if (d.engine != nullptr) {
    d.renderer->Draw(d.engine->scene(), d.pixelWidth, d.pixelHeight);
  } else {
    glViewport(0, 0, d.pixelWidth, d.pixelHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  ImGuiIO& io = ImGui::GetIO();
  const double now = emscripten_get_now();
  io.DeltaTime = static_cast<float>(std::max(1e-4, (now - d.lastFrame) / 1000.0));
  d.lastFrame = now;
  io.DisplaySize = ImVec2(static_cast<float>(d.cssWidth), static_cast<float>(d.cssHeight));
  io.DisplayFramebufferScale = ImVec2(static_cast<float>(d.pixelWidth / d.cssWidth),
                                      static_cast<float>(d.pixelHeight / d.cssHeight));
  io.MousePos = ImVec2(d.pointerX, d.pointerY);
  io.MouseDown[0] = d.pointerDown;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  if (d.engine != nullptr) {
    d.ui.Draw(d.engine->scene(), {io.DisplaySize.x, io.DisplaySize.y});
    d.overlay.Draw(*d.engine);
    d.devicePanel.Draw(*d.engine);
  }
  ImGui::Render();
  d.uiRenderer->Render(*ImGui::GetDrawData());
}

}  // namespace morvelle::frontend
