// The phone's camera in the browser build: getUserMedia's rear camera (facingMode
// "environment") in a video element of the page, whose frames the front end draws behind
// the AR scenes. The browser's camera prompt is the camera permission: asking for the
// permission opens the camera, and the prompt's answer is the request's. A refusal, or no
// camera at all, leaves the simulated room and street behind the AR content and the page
// says why. Main thread only; the page's answers arrive between frames.
#pragma once

namespace morvelle::WebCamera {

/// Makes the browser's camera prompt the camera permission (the phone's sensors in use).
void UseBrowserPermission();
/// Wants the picture: opens the camera, asking for the permission first where it is not
/// granted yet. Safe to call again while it opens or is open.
void Open();
/// Stops the camera (the phone's camera light goes out); the permission stays.
void Close();

}  // namespace morvelle::WebCamera
