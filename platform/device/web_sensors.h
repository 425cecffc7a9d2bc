// The phone's own sensors behind the device services, in the browser build: the
// Geolocation API (watchPosition, high accuracy) feeds the location service, and
// the absolute device orientation (deviceorientationabsolute, or Safari's
// webkitCompassHeading) the compass. The browser asks the player for permission
// itself; a refusal or a lost position makes the location service Failed. The
// page's events arrive between frames, on the main thread.
#pragma once

namespace morvelle::WebSensors {

/// Whether the page looks like a phone's: touch and device orientation both there.
/// (A desktop browser plays against the simulated profile.)
bool Available();
/// Starts following the sensors; safe to call again.
void Start();

}  // namespace morvelle::WebSensors
