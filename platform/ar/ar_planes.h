// ARPlaneManager: plane detection. While the component is enabled and the
// session is tracking, planes of the room are found, updated and lost over
// time; each change is reported through the planes-changed event, once per
// frame, in the manager's Tick (so a subscriber's handler runs on the main
// thread during the frame ticks). Disabling the component pauses detection;
// planes already found stay.
//
// Each tracked plane gets a child object of the manager ("ARPlane floor")
// with a translucent quad, so a window shows what was found; `showPlanes`
// switches them off.
//
// Hooks: OnEnable, Tick, OnDestroy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/render/material.h"

namespace morvelle {

class ARPlaneManager : public Component {
 public:
  using PlanesChangedHandler = std::function<void(const ARPlanesChangedEventArgs&)>;

  bool showPlanes = true;
  /// Colour of the drawn planes (translucent).
  Color planeColor{0.2f, 0.8f, 1.0f, 0.35f};

  /// Subscribes a handler; returns a token for Unsubscribe. A handler added
  /// while the event runs first hears the next event.
  int SubscribePlanesChanged(PlanesChangedHandler handler);
  void UnsubscribePlanesChanged(int token);

  /// Planes tracked now, in the order they were found.
  const std::vector<ARPlane>& trackables() const { return planes_; }
  const ARPlane* GetPlane(TrackableId id) const;
  /// Seconds detection has run (enabled and tracking).
  double detectionSeconds() const { return detectionSeconds_; }

  void OnEnable() override;
  void Tick() override;
  void OnDestroy() override;

 private:
  struct Script {
    bool found = false;
    bool lost = false;
    size_t nextUpdate = 0;
    TrackableId id;
  };
  void Advance(double seconds, ARPlanesChangedEventArgs& changes);
  void ShowPlane(const ARPlane& plane, bool lost);

  std::vector<std::pair<int, PlanesChangedHandler>> handlers_;
  int nextToken_ = 1;
  std::vector<ARPlane> planes_;
  std::vector<Script> scripts_;
  std::vector<Ref<GameObject>> visuals_;  // parallel to scripts_
  MaterialRef material_;
  double detectionSeconds_ = 0.0;
  double lastNow_ = -1.0;
};

}  // namespace morvelle
