/*
 * Turns the anchor history into one JSON text and back, judging entries one at a time so that a
 * bad one does not cost the rest. Writing leaves out entries with a non-finite number; reading
 * checks field by field and keeps a reason for each entry it refuses. Damage to the text as a
 * whole is reported apart from dropped entries, so a caller can tell an unreadable history from an
 * empty one. An entry that was read has a time CreatedTime() can parse, and callers may rely on
 * that.
 */
#include "geo/geospatial_anchor_history.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace morvelle {

using OrderedJson = nlohmann::ordered_json;

std::string_view NameOf(AnchorType type) {
  switch (type) {
    case AnchorType::Geospatial:
      return "Geospatial";
    case AnchorType::Rooftop:
      return "Rooftop";
    case AnchorType::Terrain:
      return "Terrain";
  }
  return "?";
}

// Heading is not a parameter and stays 0 for new entries; the direction they face is carried by
// EunRotation.
GeospatialAnchorHistory::GeospatialAnchorHistory(LocalTime created, double latitude,
                                                 double longitude, double altitude,
                                                 morvelle::AnchorType type, Quat eunRotation)
    : SerializedTime(FormatLocalTime(created)),
      Latitude(latitude),
      Longitude(longitude),
      Altitude(altitude),
      AnchorType(type),
      EunRotation(eunRotation) {}

std::optional<LocalTime> GeospatialAnchorHistory::CreatedTime() const {
  return ParseLocalTime(SerializedTime);
}

bool GeospatialAnchorHistory::IsFinite() const {
  return std::isfinite(Latitude) && std::isfinite(Longitude) && std::isfinite(Altitude) &&
         std::isfinite(Heading) && std::isfinite(EunRotation.x) && std::isfinite(EunRotation.y) &&
         std::isfinite(EunRotation.z) && std::isfinite(EunRotation.w);
}

std::string WriteHistoryJson(const GeospatialAnchorHistoryCollection& history, int* skipped) {
  OrderedJson list = OrderedJson::array();
  int left = 0;
  for (const GeospatialAnchorHistory& e : history.Collection) {
    // JSON has no form for NaN or infinity: the library would write null, which ReadNumber refuses
    // on the way back.
    if (!e.IsFinite()) {
      ++left;
      continue;
    }
    OrderedJson entry;
    entry["SerializedTime"] = e.SerializedTime;
    entry["Latitude"] = e.Latitude;
    entry["Longitude"] = e.Longitude;
    entry["Altitude"] = e.Altitude;
    entry["Heading"] = e.Heading;
    // The enum's number is what gets stored, so renumbering AnchorType would change the meaning of
    // histories already saved.
    entry["AnchorType"] = static_cast<int>(e.AnchorType);
    // Stored as the 32-bit values they are: a double made from a float is
    // exact and prints as the shortest text that reads back to it.
    entry["EunRotation"] = {{"x", e.EunRotation.x},
                            {"y", e.EunRotation.y},
                            {"z", e.EunRotation.z},
                            {"w", e.EunRotation.w}};
    list.push_back(std::move(entry));
  }
  if (skipped != nullptr) *skipped = left;
  OrderedJson root;
  root["Collection"] = std::move(list);
  return root.dump();
}

namespace {

// False for a missing key, a value that is not a number, or a non-finite one. In the last case
// `out` has already been overwritten, which does no harm as the caller then drops the entry.
bool ReadNumber(const OrderedJson& o, const char* key, double& out) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

// One entry, or why it cannot be read.
std::optional<std::string> ReadEntry(const OrderedJson& o, GeospatialAnchorHistory& e) {
  if (!o.is_object()) return "not an object";
  const auto time = o.find("SerializedTime");
  if (time == o.end() || !time->is_string()) return "no SerializedTime";
  e.SerializedTime = time->get<std::string>();
  if (!e.CreatedTime()) return "its time \"" + e.SerializedTime + "\" cannot be read";
  if (!ReadNumber(o, "Latitude", e.Latitude) || !ReadNumber(o, "Longitude", e.Longitude) ||
      !ReadNumber(o, "Altitude", e.Altitude)) {
    return "no finite Latitude, Longitude and Altitude";
  }
  // Heading may be absent and then keeps its default 0; one that is present but unreadable costs
  // the entry.
  if (o.contains("Heading") && !ReadNumber(o, "Heading", e.Heading)) return "a bad Heading";
  const auto type = o.find("AnchorType");
  if (type == o.end() || !type->is_number_integer()) return "no AnchorType";
  // Read as 64 bits and range-checked before the cast: 4294967296 squeezed into 32 bits would turn
  // into 0 and pass as Geospatial.
  const int64_t t = type->get<int64_t>();
  if (t < 0 || t > 2) return "an unknown AnchorType " + std::to_string(t);
  e.AnchorType = static_cast<morvelle::AnchorType>(t);
  const auto rot = o.find("EunRotation");
  if (rot == o.end() || !rot->is_object()) return "no EunRotation";
  double q[4];
  const char* names[4] = {"x", "y", "z", "w"};
  for (int i = 0; i < 4; ++i) {
    if (!ReadNumber(*rot, names[i], q[i])) return "a bad EunRotation";
  }
  e.EunRotation = Quat(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                       static_cast<float>(q[3]));
  return std::nullopt;
}

}  // namespace

HistoryRead ReadHistoryJson(std::string_view text) {
  HistoryRead out;
  OrderedJson root;
  try {
    root = OrderedJson::parse(text);
  } catch (const std::exception& e) {
    out.damage = std::string("not JSON: ") + e.what();
    return out;
  }
  const auto list = root.is_object() ? root.find("Collection") : root.end();
  // The object test must come first: for any other root, `list` is just the end iterator and must
  // not be dereferenced.
  if (!root.is_object() || list == root.end() || !list->is_array()) {
    out.damage = "no Collection list";
    return out;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    GeospatialAnchorHistory e;
    if (std::optional<std::string> why = ReadEntry((*list)[i], e)) {
      // The number is the entry's place in the stored list, counting dropped entries too, so it
      // can be looked up in the text.
      out.dropped.push_back("entry " + std::to_string(i) + ": " + *why);
      continue;
    }
    out.history.Collection.push_back(std::move(e));
  }
  return out;
}

}  // namespace morvelle
