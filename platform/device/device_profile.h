// Private to platform and app: the engine's start-up, stores and backends.
// The simulated device's profile: one JSON object with a section per service
// ("location", "compass", "permissions", "ar", "earth", "clock"), handed to the
// game with --device. A missing section or field takes its playable default;
// an unknown section or field is an error naming it, so a typo never falls
// back silently. Times in a profile are seconds of unscaled time since start.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace morvelle {

/// Typed reads from one object of a profile. Each read marks its field as
/// known and returns the fallback when the field is absent. The first error
/// (a wrong type, a non-finite number, a failed check, an unknown field) is
/// kept for all readers made from the same section; `Finish` reports it.
class ProfileReader {
 public:
  /// A reader on `object` (a JSON object, or null for "absent": every read
  /// falls back). `where` names the place in errors ("dev.json: location").
  /// `owner`, when given, keeps the JSON alive for as long as any reader.
  ProfileReader(const nlohmann::json* object, std::string where,
                std::shared_ptr<const nlohmann::json> owner = nullptr);

  bool Has(std::string_view key) const;
  double Number(std::string_view key, double fallback);
  bool Bool(std::string_view key, bool fallback);
  std::string String(std::string_view key, std::string fallback);
  /// An array of numbers (empty when absent).
  std::vector<double> Numbers(std::string_view key);
  /// A nested object (a reader that falls back everywhere when absent).
  ProfileReader Object(std::string_view key);
  /// An array of objects, one reader each (empty when absent).
  std::vector<ProfileReader> Array(std::string_view key);

  /// "dev.json: location.route[2]": the place this reader reads.
  const std::string& Where() const { return where_; }
  /// Records a failed check of the caller's own ("must be 0 or more").
  void Fail(std::string_view key, std::string_view message);
  /// The first error of this section, or, when there is none, the first
  /// field that no reader of it asked for.
  Status Finish() const;

 private:
  struct Shared;
  ProfileReader(const nlohmann::json* object, std::string where, std::shared_ptr<Shared> shared);
  const nlohmann::json* Field(std::string_view key, std::string_view expected,
                              bool (*accepts)(const nlohmann::json&));
  std::string Place(std::string_view key) const;

  const nlohmann::json* object_;
  std::string where_;
  std::shared_ptr<Shared> shared_;
};

/// A whole profile, checked for its sections; each service reads its own.
/// Readers keep the profile's JSON alive, so they may outlive the profile.
class DeviceProfile {
 public:
  static constexpr const char* kSections[] = {"location", "compass", "permissions",
                                              "ar",       "earth",   "clock"};

  /// No file: every service takes its defaults.
  DeviceProfile() = default;
  /// Largest profile file Read takes.
  static constexpr size_t kMaxProfileBytes = size_t{16} << 20;

  /// Reads and parses a profile file (at most kMaxProfileBytes).
  static Result<DeviceProfile> Read(const std::filesystem::path& file);
  /// A profile from parsed JSON; `source` names it in errors (the file).
  static Result<DeviceProfile> FromJson(nlohmann::json root, std::string source);

  /// A reader on one section (falls back everywhere when the section is absent).
  ProfileReader Section(std::string_view name) const;
  const std::string& source() const { return source_; }
  const nlohmann::json& json() const { return *root_; }

 private:
  // Shared and never changed, so copies are cheap and readers never dangle.
  std::shared_ptr<const nlohmann::json> root_ =
      std::make_shared<const nlohmann::json>(nlohmann::json::object());
  std::string source_ = "device profile";
};

}  // namespace morvelle
