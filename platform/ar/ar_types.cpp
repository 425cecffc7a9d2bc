/*
 * Translates session states and plane alignments to their names, and alignment names back to
 * values. The alignments use one table for both directions, so the two functions can't disagree.
 */
#include "platform/ar/ar_types.h"

#include <array>
#include <utility>

namespace morvelle {

std::string_view ARSessionStateName(ARSessionState state) {
  switch (state) {
    case ARSessionState::None:
      return "None";
    case ARSessionState::Unsupported:
      return "Unsupported";
    case ARSessionState::CheckingAvailability:
      return "CheckingAvailability";
    case ARSessionState::NeedsInstall:
      return "NeedsInstall";
    case ARSessionState::Installing:
      return "Installing";
    case ARSessionState::Ready:
      return "Ready";
    case ARSessionState::SessionInitializing:
      return "SessionInitializing";
    case ARSessionState::SessionTracking:
      return "SessionTracking";
  }
  // Reached just by a number outside the enumeration, such as one cast from an int.
  return "None";
}

namespace {
// The size must match the rows: a larger one would add entries with an empty name and the value
// None.
constexpr std::array<std::pair<std::string_view, PlaneAlignment>, 5> kAlignments{{
    {"None", PlaneAlignment::None},
    {"HorizontalUp", PlaneAlignment::HorizontalUp},
    {"HorizontalDown", PlaneAlignment::HorizontalDown},
    {"Vertical", PlaneAlignment::Vertical},
    {"NotAxisAligned", PlaneAlignment::NotAxisAligned},
}};
}  // namespace

// The match is exact, including case, and out stays untouched on failure.
bool ParsePlaneAlignment(std::string_view text, PlaneAlignment& out) {
  for (const auto& [name, value] : kAlignments) {
    if (name == text) {
      out = value;
      return true;
    }
  }
  return false;
}

std::string_view PlaneAlignmentName(PlaneAlignment a) {
  for (const auto& [name, value] : kAlignments) {
    if (value == a) return name;
  }
  return "None";
}

}  // namespace morvelle
