/*
 * Checks a profile in two stages. Loading verifies that the root is an object made of known
 * sections, and the fields inside are checked while a service reads them through ProfileReader. A
 * wrong type yields the fallback and leaves an error behind, so a caller can read on without
 * testing each result. Finish has to come last, because it takes a key that nobody has asked for
 * by then as unknown.
 */
#include "platform/device/device_profile.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "platform/core/json_file.h"

namespace morvelle {

// Every reader of one section shares its first error and the fields that were
// asked for, so Finish on the section's reader sees the nested ones too.
struct ProfileReader::Shared {
  // The members below hold raw pointers into this JSON, so it has to live as long as they do.
  std::shared_ptr<const nlohmann::json> owner;
  std::string firstError;
  std::set<const nlohmann::json*> readers;                            // objects read
  // Keyed by object as well as name, since sibling objects repeat names: each route point has its
  // own "t".
  std::set<std::pair<const nlohmann::json*, std::string>> asked;      // (object, key)
  std::vector<std::pair<const nlohmann::json*, std::string>> places;  // object -> where
};

namespace {

bool IsNumber(const nlohmann::json& v) { return v.is_number(); }
bool IsBool(const nlohmann::json& v) { return v.is_boolean(); }
bool IsString(const nlohmann::json& v) { return v.is_string(); }
bool IsObject(const nlohmann::json& v) { return v.is_object(); }
bool IsArray(const nlohmann::json& v) { return v.is_array(); }

}  // namespace

// The owner goes into the shared part, so nested readers, which receive the same part, keep the
// JSON alive too.
ProfileReader::ProfileReader(const nlohmann::json* object, std::string where,
                             std::shared_ptr<const nlohmann::json> owner)
    : ProfileReader(object, std::move(where), std::make_shared<Shared>()) {
  shared_->owner = std::move(owner);
}

ProfileReader::ProfileReader(const nlohmann::json* object, std::string where,
                             std::shared_ptr<Shared> shared)
    : object_(object != nullptr && object->is_object() ? object : nullptr),
      where_(std::move(where)),
      shared_(std::move(shared)) {
  // insert reports true only the first time, so an object read through two readers is listed once,
  // under its first place.
  if (object_ != nullptr && shared_->readers.insert(object_).second) {
    shared_->places.emplace_back(object_, where_);
  }
}

std::string ProfileReader::Place(std::string_view key) const {
  return fmt::format("{}.{}", where_, key);
}

// Does not mark the key as asked for. A caller that tests a field here and never reads it gets
// "unknown field" from Finish.
bool ProfileReader::Has(std::string_view key) const {
  return object_ != nullptr && object_->contains(key);
}

// Marks the key before looking it up, then returns null both for an absent field and for a wrong
// type; just the latter records an error. An explicit JSON null counts as a wrong type, not as
// absent. The pointer returned leads into the profile's JSON.
const nlohmann::json* ProfileReader::Field(std::string_view key, std::string_view expected,
                                           bool (*accepts)(const nlohmann::json&)) {
  if (object_ == nullptr) return nullptr;
  shared_->asked.emplace(object_, std::string(key));
  auto it = object_->find(key);
  if (it == object_->end()) return nullptr;
  if (!accepts(*it)) {
    Fail(key, fmt::format("expected {}", expected));
    return nullptr;
  }
  return &*it;
}

double ProfileReader::Number(std::string_view key, double fallback) {
  const nlohmann::json* v = Field(key, "a number", IsNumber);
  if (v == nullptr) return fallback;
  const double d = v->get<double>();
  if (!std::isfinite(d)) {
    Fail(key, "expected a finite number");
    return fallback;
  }
  return d;
}

bool ProfileReader::Bool(std::string_view key, bool fallback) {
  const nlohmann::json* v = Field(key, "true or false", IsBool);
  return v == nullptr ? fallback : v->get<bool>();
}

std::string ProfileReader::String(std::string_view key, std::string fallback) {
  const nlohmann::json* v = Field(key, "a text", IsString);
  return v == nullptr ? std::move(fallback) : v->get<std::string>();
}

std::vector<double> ProfileReader::Numbers(std::string_view key) {
  std::vector<double> out;
  const nlohmann::json* v = Field(key, "an array of numbers", IsArray);
  if (v == nullptr) return out;
  for (size_t i = 0; i < v->size(); ++i) {
    const nlohmann::json& item = (*v)[i];
    // NAN stands in for an item that is not a number, so one test catches both kinds of bad item.
    // A single bad item empties the whole result.
    const double d = item.is_number() ? item.get<double>() : NAN;
    if (!std::isfinite(d)) {
      Fail(fmt::format("{}[{}]", key, i), "expected a finite number");
      return {};
    }
    out.push_back(d);
  }
  return out;
}

ProfileReader ProfileReader::Object(std::string_view key) {
  const nlohmann::json* v = Field(key, "an object", IsObject);
  // A null `v` makes a reader whose reads all fall back. Passing on `shared_` lets the section's
  // Finish see the nested errors and keys.
  return ProfileReader(v, Place(key), shared_);
}

std::vector<ProfileReader> ProfileReader::Array(std::string_view key) {
  std::vector<ProfileReader> out;
  const nlohmann::json* v = Field(key, "an array of objects", IsArray);
  if (v == nullptr) return out;
  for (size_t i = 0; i < v->size(); ++i) {
    const nlohmann::json& item = (*v)[i];
    if (!item.is_object()) {
      Fail(fmt::format("{}[{}]", key, i), "expected an object");
      return {};
    }
    out.push_back(ProfileReader(&item, fmt::format("{}.{}[{}]", where_, key, i), shared_));
  }
  return out;
}

void ProfileReader::Fail(std::string_view key, std::string_view message) {
  if (shared_->firstError.empty()) {
    // Failing "latitude" on the reader for "dev.json: location.route[2]" gives "dev.json:
    // location.route[2].latitude: " and the message.
    shared_->firstError = fmt::format("{}: {}", Place(key), message);
  }
}

Status ProfileReader::Finish() const {
  if (!shared_->firstError.empty()) return Error{shared_->firstError};
  // Just the objects that got a reader are searched. A nested object nobody asked for is caught
  // one level up, as an unknown key of its parent.
  for (const auto& [object, where] : shared_->places) {
    for (const auto& [key, value] : object->items()) {
      if (shared_->asked.count({object, key}) == 0) {
        return Error{fmt::format("{}.{}: unknown field", where, key)};
      }
    }
  }
  return {};
}

Result<DeviceProfile> DeviceProfile::Read(const std::filesystem::path& file) {
  Result<nlohmann::json> json = ReadJsonObjectFile(file, kMaxProfileBytes);
  if (!json) return Error{json.error()};
  return FromJson(std::move(json.value()), file.string());
}

Result<DeviceProfile> DeviceProfile::FromJson(nlohmann::json root, std::string source) {
  if (!root.is_object())
    return Error{fmt::format("{}: a device profile is one JSON object", source)};
  for (const auto& [key, value] : root.items()) {
    bool known = false;
    for (const char* section : kSections) known = known || key == section;
    if (!known) {
      return Error{fmt::format(
          "{}: {}: unknown section (known: location, compass, permissions, ar, earth, clock)",
          source, key)};
    }
    if (!value.is_object()) return Error{fmt::format("{}: {}: expected an object", source, key)};
  }
  DeviceProfile profile;
  // The move comes after the checks, which still walk `root`. From here on the tree is const and
  // shared.
  profile.root_ = std::make_shared<const nlohmann::json>(std::move(root));
  profile.source_ = std::move(source);
  return profile;
}

// Each call starts a fresh record of errors and asked keys. Reading half a section through one
// reader and half through another would make Finish on either report the other's fields as
// unknown.
ProfileReader DeviceProfile::Section(std::string_view name) const {
  auto it = root_->find(name);
  return ProfileReader(it == root_->end() ? nullptr : &*it, fmt::format("{}: {}", source_, name),
                       root_);
}

}  // namespace morvelle
