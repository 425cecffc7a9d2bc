// The anchor history of the geospatial scene: one entry per anchor placed by
// a tap (where, what type, which way it faces, when), kept in the prefs store
// under "PersistentGeospatialAnchors" as one JSON text:
//   {"Collection": [{"SerializedTime": "2026-12-30T04:15:42+01:00",
//                    "Latitude": 50.8, "Longitude": 4.3, "Altitude": 70.2, "Heading": 0,
//                    "AnchorType": 0, "EunRotation": {"x": 0, "y": 0, "z": 0, "w": 1}}]}
// Times are the local time with its UTC offset, so entries compare as moments
// whatever the device's region settings were. Numbers are written so that
// they read back to the same value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/device/local_clock.h"

namespace morvelle {

enum class AnchorType { Geospatial = 0, Rooftop = 1, Terrain = 2 };
std::string_view NameOf(AnchorType type);

struct GeospatialAnchorHistory {
  std::string SerializedTime;
  double Latitude = 0.0;
  double Longitude = 0.0;
  double Altitude = 0.0;
  double Heading = 0.0;
  morvelle::AnchorType AnchorType = morvelle::AnchorType::Geospatial;
  Quat EunRotation = Quat::Identity();

  GeospatialAnchorHistory() = default;
  GeospatialAnchorHistory(LocalTime created, double latitude, double longitude, double altitude,
                          morvelle::AnchorType type, Quat eunRotation);

  /// SerializedTime read back; nothing when it cannot be read.
  std::optional<LocalTime> CreatedTime() const;
  /// Every number finite (an entry that is not is never written).
  bool IsFinite() const;
};

struct GeospatialAnchorHistoryCollection {
  std::vector<GeospatialAnchorHistory> Collection;
};

/// The stored JSON text of a collection. Entries with a non-finite number are
/// left out (`skipped` counts them).
std::string WriteHistoryJson(const GeospatialAnchorHistoryCollection& history,
                             int* skipped = nullptr);

/// What reading a stored text gave.
struct HistoryRead {
  GeospatialAnchorHistoryCollection history;
  /// Set when the text as a whole cannot be read (not JSON, no Collection):
  /// then `history` is empty and the text must be kept.
  std::optional<std::string> damage;
  /// One line per entry dropped because it could not be read.
  std::vector<std::string> dropped;
};
HistoryRead ReadHistoryJson(std::string_view text);

}  // namespace morvelle
