// GPSDirection: the prize hunt's compass. Reads the device's location and compass, finds the
// closest still-active prize position, shows the distance in whole metres and the direction in
// degrees, turns the pointer towards it, and within 20 metres switches on AR plane placement.
// Once this device has claimed ("Ticket" = 1), or when no active position is left, it leads
// to one fixed fallback position.
//
// Hooks: OnCreate, Start, Tick, OnDestroy; the update routine. Needs: the position objects
// (each with GeoCoordinates), the labels; optionally the pointer, `noMore`, and `placement`,
// the object carrying the AR placement component (registered as "Autoplacement"), which it
// switches on through that component's operations "SetDistanceFromPlayer" and
// "SetDetectPlanes". Without `placement` it uses the last "Autoplacement" of the scene, if any.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

/// One geographic coordinate: x latitude, y longitude, in degrees.
struct DoubleVector2 {
  double x = 0.0;
  double y = 0.0;
  DoubleVector2() = default;
  DoubleVector2(double latitude, double longitude) : x(latitude), y(longitude) {}
  bool operator==(const DoubleVector2&) const = default;
};

namespace gps_math {

/// The single-precision value of pi/180, used as a double.
inline constexpr double kDegToRad = 0.01745329238474369;
inline constexpr double kEarthRadiusMetres = 6371000.0;
inline constexpr double kPlacementMetres = 20.0;
inline const DoubleVector2 kFallbackTarget{50.83543935405229, 4.344585245151455};

/// Haversine distance in metres from `from` to `to` (argument clamped to [0, 1]).
double Distance(DoubleVector2 from, DoubleVector2 to);
/// Bearing in degrees [0, 360) from `from` to `to`: north 0, east 90.
double Bearing(DoubleVector2 from, DoubleVector2 to);
/// The bearing relative to where the device faces, in [0, 360); nothing for a heading that is
/// not a finite number.
std::optional<double> AdjustByHeading(double bearing, float trueHeading);
/// The distance as the label shows it: narrowed to float, rounded halves to even. Nothing for
/// a distance that is not a finite number or does not fit an int.
std::optional<int> RoundedMetres(double distance);

}  // namespace gps_math

class GPSDirection : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  GPSDirection() = default;

  float rotationSpeed = 5.0f;
  std::vector<Ref<GameObject>> Position;
  Ref<GameObject> objectToRotate;
  std::vector<DoubleVector2> targetCoordinatesList;
  DoubleVector2 closestTargetCoordinates;
  double distanceToClosestTarget = 0.0;
  double angleTowardsClosestTarget = 0.0;
  Ref<Text> distanceStatus;
  Ref<Text> angleStatus;
  Ref<GameObject> noMore;
  /// The object with the AR placement component (scene data; optional).
  Ref<GameObject> placement;

  void OnCreate() override;
  void Start() override;
  void Tick() override;
  void OnDestroy() override;

  /// The name of the position object closest to the last fix, active or not ("" when there
  /// is none).
  std::string GetClosestObjectName() const;
  /// The name of the position object the pointer leads to now (the closest active target of
  /// the last step), or "" when it leads to the fallback or nowhere.
  std::string GetClosestTargetName() const;

 private:
  Routine UpdateRoutine();
  void BuildTargetList();
  void Step();
  void TurnPointer();
  void SwitchPlacementOn(int metres);
  Component* Placement();

  bool started_ = false;  // the location service and the compass are held by this component
  bool warnedHeading_ = false;
  std::vector<std::string> targetNames_;  // the position object of each target ("": fallback)
  std::string closestTargetName_;
  Ref<Component> placement_;
  bool placementLooked_ = false;
};

}  // namespace morvelle
