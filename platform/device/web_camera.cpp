#include "platform/device/web_camera.h"

#include <emscripten/emscripten.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/device/permissions.h"

namespace morvelle::WebCamera {
namespace {

// Permission requests waiting for the page's answer.
std::vector<std::function<void(PermissionAnswer)>>& Waiting() {
  static auto* waiting = new std::vector<std::function<void(PermissionAnswer)>>();
  return *waiting;
}

// The page's side: Module.morvelleCamera (state "closed", "opening", "open", "refused" or
// "missing"; the video element and its stream) and the functions that open and close it.
// The page's JavaScript is kept as written: C++ formatting would break it.
// clang-format off
EM_JS(void, morvelle_web_camera_install, (), {
    if (Module.morvelleCamera) return;
    var cam = Module.morvelleCamera = { state: "closed", want: false, stream: null, video: null, fresh: false };
    var report = function(state) {
      cam.state = state;
      if (window.morvelle) window.morvelle.camera = state;
    };
    var stop = function(stream) { stream.getTracks().forEach(function(t) { t.stop(); }); };
    // 0 granted, 1 refused, 2 no camera.
    var answer = function(code) { Module._morvelle_web_camera_answer(code); };
    cam.open = function(want) {
      cam.want = cam.want || want;
      if (cam.state === "open") { answer(0); return; }
      if (cam.state === "opening") return;
      report("opening");
      var failed = function(e) {
        var refused = !!e && (e.name === "NotAllowedError" || e.name === "SecurityError");
        report(refused ? "refused" : "missing");
        if (Module.showNotice) {
          Module.showNotice(refused
            ? "Failed to get the camera permission: the AR scenes show a simulated room and street instead of the camera's picture."
            : "No camera could be opened (none found, or the page is not a secure one): the AR scenes show a simulated room and street instead of the camera's picture.");
        }
        answer(refused ? 1 : 2);
      };
      if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) { failed(null); return; }
      navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: "environment" } }, audio: false })
        .then(function(stream) {
          if (!cam.want) {
            // Asked only for the permission: the camera goes off again at once.
            stop(stream);
            report("closed");
            answer(0);
            return;
          }
          var v = document.createElement("video");
          v.muted = true;
          v.playsInline = true;
          v.setAttribute("playsinline", "");
          v.autoplay = true;
          // In the page but out of sight: some browsers decode no frames of a detached video.
          v.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none";
          v.srcObject = stream;
          document.body.appendChild(v);
          v.play().catch(function() {});
          cam.stream = stream;
          cam.video = v;
          cam.fresh = true;
          cam.uploaded = false;
          // Each new camera frame is uploaded once, where the browser says when one arrives.
          if (v.requestVideoFrameCallback) {
            var onFrame = function() {
              cam.fresh = true;
              if (cam.video === v) v.requestVideoFrameCallback(onFrame);
            };
            v.requestVideoFrameCallback(onFrame);
            cam.everyFrame = false;
          } else {
            cam.everyFrame = true;
          }
          report("open");
          answer(0);
        }, failed);
    };
    cam.close = function() {
      cam.want = false;
      if (cam.stream) stop(cam.stream);
      if (cam.video) {
        cam.video.srcObject = null;
        cam.video.remove();
      }
      cam.stream = null;
      cam.video = null;
      if (cam.state === "open") report("closed");
    };
});
// clang-format on

void Install() { morvelle_web_camera_install(); }

void OpenPage(bool want) {
  Install();
  EM_ASM({ Module.morvelleCamera.open(!!$0); }, want ? 1 : 0);
}

}  // namespace

void UseBrowserPermission() {
  Install();
  Permissions::SetAsker(kCameraPermission, [](std::function<void(PermissionAnswer)> answer) {
    Waiting().push_back(std::move(answer));
    OpenPage(false);
  });
}

void Open() {
  if (Permissions::HasUserAuthorizedPermission(kCameraPermission)) {
    OpenPage(true);
    return;
  }
  // The request's prompt opens the camera; wanted, it then stays open.
  Install();
  EM_ASM({ Module.morvelleCamera.want = true; });
  Permissions::RequestUserPermission(kCameraPermission);
}

void Close() {
  Install();
  EM_ASM({ Module.morvelleCamera.close(); });
}

}  // namespace morvelle::WebCamera

extern "C" {

// The page's answer to getUserMedia: 0 the camera is open (or may be), 1 refused, 2 no camera.
EMSCRIPTEN_KEEPALIVE void morvelle_web_camera_answer(int code) {
  using morvelle::PermissionAnswer;
  if (code == 1) morvelle::Log::Warning("The browser was refused the camera");
  if (code == 2) morvelle::Log::Warning("The browser could open no camera");
  std::vector<std::function<void(PermissionAnswer)>> waiting;
  waiting.swap(morvelle::WebCamera::Waiting());
  for (auto& answer : waiting) {
    answer(code == 0 ? PermissionAnswer::Granted : PermissionAnswer::Denied);
  }
}
}
