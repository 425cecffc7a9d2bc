/*
 * Turns the settings JSON into a checked CloudSettings, or into an error for the first bad setting
 * met. The cloud section is read before the messaging one, which takes its default backend from it
 * and may need its url. Absent keys keep the defaults declared in CloudSettings, while unknown
 * keys are logged and do not fail the parse. In a build with MORVELLE_NO_NATS the form of the url
 * is not checked, though choosing nats still requires one.
 */
#include "platform/clouddb/cloud_settings.h"

#include <fmt/format.h>

#include <set>

#include "platform/clouddb/prize_protocol.h"
#include "platform/core/log.h"
#ifndef MORVELLE_NO_NATS
#include "platform/clouddb/nats_connection.h"
#endif

namespace morvelle {
namespace {

Result<CloudSettings::Backend> ParseBackend(const nlohmann::json& v, const char* where) {
  if (v.is_string() && v == "embedded") return CloudSettings::Backend::Embedded;
  if (v.is_string() && v == "nats") return CloudSettings::Backend::Nats;
  return Error{fmt::format("{}: must be \"embedded\" or \"nats\"", where)};
}

void WarnUnknown(const nlohmann::json& section, const char* name,
                 const std::set<std::string>& known) {
  for (const auto& [key, value] : section.items()) {
    if (known.count(key) == 0) {
      Log::Warning(
          fmt::format("settings: {}.{} is not a setting of the cloud; ignored", name, key));
    }
  }
}

Result<int> Milliseconds(const nlohmann::json& section, const char* key, int fallback) {
  const auto it = section.find(key);
  if (it == section.end()) return fallback;
  // The range is tested as int64_t, so the later get<int> cannot overflow. A number written 2000.0
  // is a float to the parser and is refused.
  if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 600000) {
    return Error{
        fmt::format("cloud.{}: must be a whole number of milliseconds from 1 to 600000", key)};
  }
  return it->get<int>();
}

}  // namespace

Result<CloudSettings> ParseCloudSettings(const nlohmann::json& settings,
                                         const std::filesystem::path& baseDir) {
  CloudSettings out;
  // The section lambda hands out a pointer to this object, so it must live as long as cloud and
  // messaging are in use.
  const nlohmann::json empty = nlohmann::json::object();
  const auto section = [&](const char* name) -> Result<const nlohmann::json*> {
    const auto it = settings.find(name);
    // Settings that are not an object count as having neither section, and the defaults apply. A
    // section that is present but not an object, null included, is an error.
    if (!settings.is_object() || it == settings.end()) return &empty;
    if (!it->is_object()) return Error{fmt::format("{}: must be an object", name)};
    return &*it;
  };
  Result<const nlohmann::json*> cloudIn = section("cloud");
  if (!cloudIn) return Error{cloudIn.error()};
  const nlohmann::json& cloud = *cloudIn.value();
  WarnUnknown(
      cloud, "cloud",
      {"backend", "url", "credentials", "bucketPrefix", "requestTimeoutMs", "readTimeoutMs"});

  if (const auto it = cloud.find("backend"); it != cloud.end()) {
    Result<CloudSettings::Backend> b = ParseBackend(*it, "cloud.backend");
    if (!b) return Error{b.error()};
    out.backend = b.value();
  }
  if (const auto it = cloud.find("url"); it != cloud.end()) {
    if (!it->is_string()) return Error{"cloud.url: must be a text"};
    out.url = it->get<std::string>();
    // The address itself is never quoted back: it is the endpoint, kept out of logs.
#ifndef MORVELLE_NO_NATS
    // A WebSocket address (the browser's way to the server) is checked as the same address
    // over TCP would be; a path after the host names where a web server forwards it.
    std::string checked = out.url;
    for (const std::string_view ws : {"ws://", "wss://"}) {
      if (checked.starts_with(ws)) {
        checked = "nats://" + checked.substr(ws.size());
        checked = checked.substr(0, checked.find('/', 7));
      }
    }
    if (Status s = CheckServerUrl(checked); !s) return Error{"cloud.url: " + s.error()};
#endif
  }
  if (const auto it = cloud.find("credentials"); it != cloud.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) {
      return Error{"cloud.credentials: must be the name of the identity file"};
    }
    std::filesystem::path file = it->get<std::string>();
    // The file is not opened here, so a missing one goes unnoticed by this parse. Without the key,
    // credentials stays unset.
    out.credentials = file.is_absolute() ? file : baseDir / file;
  }
  if (const auto it = cloud.find("bucketPrefix"); it != cloud.end()) {
    if (!it->is_string()) return Error{"cloud.bucketPrefix: must be a text"};
    out.bucketPrefix = it->get<std::string>();
    if (Status s = CheckBucketPrefix(out.bucketPrefix); !s)
      return Error{"cloud.bucketPrefix: " + s.error()};
  }
  Result<int> request = Milliseconds(cloud, "requestTimeoutMs", out.requestTimeoutMs);
  if (!request) return Error{request.error()};
  out.requestTimeoutMs = request.value();
  Result<int> read = Milliseconds(cloud, "readTimeoutMs", out.readTimeoutMs);
  if (!read) return Error{read.error()};
  out.readTimeoutMs = read.value();
  // Tested once both keys have been read, as the embedded backend may leave url empty.
  if (out.backend == CloudSettings::Backend::Nats && out.url.empty()) {
    return Error{"cloud.url: the nats backend needs the server's address"};
  }

  Result<const nlohmann::json*> messagingIn = section("messaging");
  if (!messagingIn) return Error{messagingIn.error()};
  const nlohmann::json& messaging = *messagingIn.value();
  WarnUnknown(messaging, "messaging", {"backend"});
  // Must follow the parse of cloud.backend: a settings file with only the cloud on nats gets nats
  // messaging too.
  out.messaging = out.backend;
  if (const auto it = messaging.find("backend"); it != messaging.end()) {
    Result<CloudSettings::Backend> b = ParseBackend(*it, "messaging.backend");
    if (!b) return Error{b.error()};
    out.messaging = b.value();
  }
  // Reached with an empty url only when the cloud is embedded and messaging alone asks for nats.
  if (out.messaging == CloudSettings::Backend::Nats && out.url.empty()) {
    return Error{"messaging.backend: push messages over NATS need cloud.url"};
  }
  return out;
}

}  // namespace morvelle
