#include "platform/device/web_sensors.h"

#include <emscripten/emscripten.h>

#include <cmath>

#include "platform/core/log.h"
#include "platform/device/compass.h"
#include "platform/device/location_service.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE void morvelle_web_position(double latitude, double longitude) {
  morvelle::LocationService::SetSensorPosition(latitude, longitude);
}

// The Geolocation API's error codes: 1 permission denied, 2 position unavailable, 3 timeout.
// Only a refusal fails the service: a position lost for a moment (2, 3) keeps the last fix,
// and the watch goes on and delivers the next one.
EMSCRIPTEN_KEEPALIVE void morvelle_web_position_error(int code) {
  if (code != 1) return;
  morvelle::Log::Warning("The browser was refused the location");
  morvelle::LocationService::SensorFailed();
}

EMSCRIPTEN_KEEPALIVE void morvelle_web_heading(double degrees) {
  if (std::isfinite(degrees)) morvelle::Compass::SetHeading(degrees);
}
}

namespace morvelle::WebSensors {

// The page's JavaScript is kept as written: C++ formatting would break it.
// clang-format off
bool Available() {
  return EM_ASM_INT({
           return ('ontouchstart' in window) && typeof DeviceOrientationEvent !== 'undefined' ? 1
                                                                                            : 0;
         }) != 0;
}

void Start() {
  EM_ASM({
    if (Module.morvelleSensors) return;
    Module.morvelleSensors = true;
    if (navigator.geolocation) {
      navigator.geolocation.watchPosition(
          function(p) { Module._morvelle_web_position(p.coords.latitude, p.coords.longitude); },
          function(e) { Module._morvelle_web_position_error(e.code); },
          {enableHighAccuracy : true, maximumAge : 0});
    } else {
      Module._morvelle_web_position_error(1);
    }
    // Heading clockwise from north, of the screen's top: absolute orientation where the
    // browser gives it, Safari's compass heading, else the plain orientation's alpha.
    var screenAngle = function() {
      return (screen.orientation && screen.orientation.angle) || window.orientation || 0;
    };
    var absoluteSeen = false;
    var heading = function(e, absolute) {
      var h;
      if (typeof e.webkitCompassHeading === 'number') {
        h = e.webkitCompassHeading;
      } else if (typeof e.alpha === 'number') {
        h = 360 - e.alpha;
      } else {
        return;
      }
      if (absolute) absoluteSeen = true; else if (absoluteSeen) return;
      Module._morvelle_web_heading(((h + screenAngle()) % 360 + 360) % 360);
    };
    window.addEventListener('deviceorientationabsolute', function(e) { heading(e, true); });
    window.addEventListener('deviceorientation', function(e) {
      heading(e, e.absolute === true || typeof e.webkitCompassHeading === 'number');
    });
  });
}
// clang-format on

}  // namespace morvelle::WebSensors
