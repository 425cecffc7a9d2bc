/*
 * Builds a NATS server folder, keeps its access rights, and makes and checks the JetStream buckets
 * the server holds. The JSON records under admins, devices and enrolments are the source of the
 * rights: provisioning, enrolment and revocation change a record under FolderLock and then
 * regenerate auth.conf from the records. SetUpServerFolder has to come first, because those
 * operations read back the server.json it writes. A running server takes new rights when
 * ReloadServer signals it, which the functions that change records leave to their caller. The
 * bucket functions work over an administrator's connection instead and do not touch the folder.
 */
#include "platform/clouddb/server/provisioning.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nats/nats.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/clouddb/change_feed.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/clouddb/server/server_templates.h"
#include "platform/core/json_file.h"
#include "platform/device/device_id.h"

namespace morvelle {
namespace {

// SetUpServerFolder gives this name to the one administrator it makes; it names both the identity
// and its record under admins.
constexpr char kAdminName[] = "admin";
// One hour in nanoseconds, the unit of the stream's Duplicates setting. 3600 * 10^9 is 3.6 *
// 10^12, beyond 32 bits, so the multiplication has to start from an int64_t.
constexpr int64_t kDuplicateWindowNs = int64_t{3600} * 1000 * 1000 * 1000;

// What the server lets all clients together keep in a bucket, so that no device can exhaust
// it: keys (one value per key), bytes, the size of one value, and the watches (consumers) on
// it. A player record is a few hundred bytes, a switch a few; writes past a limit are refused.
struct BucketLimits {
  int64_t keys;
  int64_t bytes;
  // Becomes the stream's MaxMsgSize, which counts a message's headers together with its data.
  int32_t valueBytes;
  int consumers;
};

// The limits hold side by side and the first one reached refuses the write. In tickets, 64 MiB is
// 67,108,864 bytes, so values near the full 1024 bytes fill the bucket at about 65,000 keys,
// before the limit of 100,000.
BucketLimits LimitsOf(std::string_view area) {
  // Devices follow the switches by the stream's republished changes and make no consumer, so
  // the tickets bucket's consumers are administrators' tools only.
  if (area == "tickets") return {100'000, int64_t{64} << 20, 1024, 100};
  // The value limit lies 4096 bytes above kMaxCloudDocumentBytes, so a document of exactly that
  // size still fits with its headers. The sum must stay within an int32_t.
  return {1'000'000, int64_t{1} << 30, static_cast<int32_t>(kMaxCloudDocumentBytes + 4096), 100};
}

// Replaces each {{NAME}} marker by its value, one pair after another in the order given. A value
// put in early is searched again for the markers of later pairs, and a marker without a pair stays
// in the text.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string marker = "{{" + name + "}}";
    // The search goes on behind the inserted value, so a value that contains its own marker cannot
    // make the loop run forever.
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

// Writes a file whole or not at all (a server reload never sees half of it). The temporary
// file has a name of its own, so two writers never share one.
Status WriteFileAtomically(const std::filesystem::path& file, const std::string& text) {
  // mkstemp needs the six trailing X and writes the name it chose back into this string. The
  // temporary file lies beside the target because a rename is atomic only within one file system.
  std::string pattern = file.string() + ".new-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Error{file.string() + ": cannot be written: " + std::strerror(errno)};
  const std::filesystem::path temp = pattern;
  // mkstemp creates the file with mode 0600; fchmod widens it and, unlike a creation mode, is not
  // cut down by the umask. In this and the next steps the call stands left of "&& ok", so it runs
  // even after an earlier failure and the descriptor is always closed.
  bool ok = ::fchmod(fd, 0644) == 0;
  ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ok;
  // The data must be on the disk before the rename gives it the final name; otherwise a power cut
  // could leave the target name on an empty or partial file.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return Error{temp.string() + ": cannot be written"};
  }
  // Replaces an existing target in one step: a reader opens either the whole old file or the whole
  // new one.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return Error{file.string() + ": cannot be written: " + ec.message()};
  }
  return {};
}

// Holds the server folder's lock while it lives: changes of the records and auth.conf run one
// at a time, so two morvelle-admin runs never rewrite auth.conf from a stale list of records.
class FolderLock {
 public:
  // Creates the lock file if needed and leaves it in place afterwards, so later runs lock the same
  // file. O_CLOEXEC keeps a started child process from holding the lock on, and O_NOFOLLOW refuses
  // a symbolic link in its place. A constructor has no result to return, so callers must look at
  // status() before they change anything.
  explicit FolderLock(const std::filesystem::path& serverDir) {
    const std::filesystem::path file = serverDir / ".lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = file.string() + ": cannot be opened: " + std::strerror(errno);
      return;
    }
    // LOCK_EX waits until the present holder lets go. A signal ends the wait early with EINTR,
    // which is no failure, so the call is repeated.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = file.string() + ": cannot be locked: " + std::strerror(errno);
        return;
      }
    }
  }
  // Closing the descriptor releases the lock. The system does the same when a process dies, so a
  // crashed run leaves no lock behind.
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Status status() const { return error_.empty() ? Status() : Status(Error{error_}); }

 private:
  int fd_ = -1;
  std::string error_;
};

// One record file as read back: the name as it was given, not its escaped form, and the public key
// in the form IsPublicUserKey accepts.
struct Registered {
  std::string name;
  std::string publicKey;
};

// Reads a folder of records; nameKey is "name" for administrators and "deviceId" for devices and
// enrolments. A folder that does not exist gives an empty list, which is the normal state of
// devices and enrolments right after setup. One bad record fails the whole call, so rights are not
// rebuilt with somebody silently left out.
Result<std::vector<Registered>> ReadRecords(const std::filesystem::path& dir, const char* nameKey) {
  std::vector<Registered> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // This also passes over the temporary files of WriteFileAtomically: "x.json.new-ab12cd" has
    // the extension ".new-ab12cd", not ".json".
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec) return Error{dir.string() + ": cannot be read: " + ec.message()};
  // A directory lists its files in no fixed order; sorting makes auth.conf come out the same
  // whenever the records are the same.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    Result<nlohmann::json> j = ReadJsonObjectFile(f, 64 * 1024);
    if (!j) return Error{j.error()};
    const auto text_of = [&](const char* key) -> Result<std::string> {
      const auto it = j.value().find(key);
      if (it == j.value().end() || !it->is_string()) {
        return Error{fmt::format("{}: \"{}\" must be a text", f.string(), key)};
      }
      return it->get<std::string>();
    };
    Result<std::string> name = text_of(nameKey);
    if (!name) return Error{name.error()};
    Result<std::string> publicKey = text_of("publicKey");
    if (!publicKey) return Error{publicKey.error()};
    Registered r{std::move(name.value()), std::move(publicKey.value())};
    // WriteAuthFile puts the key into auth.conf as it stands, without escaping, so a text that is
    // not a public user key has to be stopped here.
    if (r.name.empty() || !IsPublicUserKey(r.publicKey)) {
      return Error{f.string() + ": not a valid identity record"};
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The file name follows from the name alone. Registering a name again therefore overwrites its
// record, and RevokeDevice finds the file without reading the others.
std::string RecordFileName(const std::string& name) { return EscapeCloudKey(name) + ".json"; }

// Takes the key as text because CompleteEnrolment knows just the public key a page sent and has no
// CloudIdentity. A failure to create the folder is not reported here; it shows as the error of the
// write that follows.
Status WriteRecord(const std::filesystem::path& dir, const char* nameKey, const std::string& name,
                   const std::string& publicKey) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  nlohmann::ordered_json j;
  j[nameKey] = name;
  j["publicKey"] = publicKey;
  return WriteFileAtomically(dir / RecordFileName(name), j.dump(2) + "\n");
}
// Only the name and the public key go from the identity into the server's record; the identity
// itself is saved separately by the caller.
Status WriteRecord(const std::filesystem::path& dir, const char* nameKey, const CloudIdentity& id) {
  return WriteRecord(dir, nameKey, id.name(), id.publicKey());
}

// The administrators' public keys: the only senders whose push messages a device takes.
Result<std::vector<std::string>> AdministratorKeys(const std::filesystem::path& serverDir) {
  Result<std::vector<Registered>> admins = ReadRecords(serverDir / "admins", "name");
  if (!admins) return Error{admins.error()};
  std::vector<std::string> keys;
  for (const Registered& a : admins.value()) keys.push_back(a.publicKey);
  // An empty list is an error, so no device identity is handed out that has nobody whose push
  // messages it may take.
  if (keys.empty()) return Error{serverDir.string() + ": has no administrator"};
  return keys;
}

// Regenerates auth.conf as a whole from the three record folders. They are all read before
// anything is written, so an unreadable record or a folder without an administrator leaves the
// previous auth.conf in place.
Status WriteAuthFile(const std::filesystem::path& serverDir, const ServerFolderSettings& settings) {
  Result<std::vector<Registered>> admins = ReadRecords(serverDir / "admins", "name");
  if (!admins) return Error{admins.error()};
  Result<std::vector<Registered>> devices = ReadRecords(serverDir / "devices", "deviceId");
  if (!devices) return Error{devices.error()};
  Result<std::vector<Registered>> enrolments = ReadRecords(serverDir / "enrolments", "deviceId");
  if (!enrolments) return Error{enrolments.error()};
  if (admins.value().empty()) return Error{serverDir.string() + ": has no administrator"};

  // These names are worked out once from the prefix and shared by all entries below, so
  // administrators, devices and enrolments get rights on the same buckets and subjects.
  const std::string users = CloudBucketName(settings.bucketPrefix, "users");
  const std::string tickets = CloudBucketName(settings.bucketPrefix, "tickets");
  const std::string claimsBucket = CloudBucketName(settings.bucketPrefix, "claims");
  const std::string push = PushSubjectPrefix(settings.bucketPrefix);
  const std::string claim = ClaimSubjectPrefix(settings.bucketPrefix);
  const std::string changes = ChangesSubjectPrefix(settings.bucketPrefix);
  const std::string enrol = EnrolSubjectPrefix(settings.bucketPrefix);
  std::string text =
      "# Written by morvelle-admin from admins/ and devices/; changes here are overwritten.\n"
      "authorization {\n  users: [\n";
  for (const Registered& a : admins.value()) {
    // Names and keys only ever reach the file escaped to letters, digits, "_", "-" and "=".
    text += Fill(server_templates::kAdmin, {{"NAME", EscapeCloudKey(a.name)},
                                            {"PUBLIC_KEY", a.publicKey},
                                            {"USERS_BUCKET", users},
                                            {"TICKETS_BUCKET", tickets},
                                            {"CLAIMS_BUCKET", claimsBucket},
                                            {"PUSH_PREFIX", push},
                                            {"CLAIM_PREFIX", claim},
                                            {"CHANGES_PREFIX", changes},
                                            {"ENROL_PREFIX", enrol},
                                            {"INBOX", "_INBOX_a_" + EscapeCloudKey(a.name)}});
  }
  for (const Registered& d : devices.value()) {
    text += Fill(server_templates::kDevice, {{"DEVICE", EscapeCloudKey(d.name)},
                                             {"PUBLIC_KEY", d.publicKey},
                                             {"USERS_BUCKET", users},
                                             {"TICKETS_BUCKET", tickets},
                                             {"PUSH_PREFIX", push},
                                             {"CLAIM_PREFIX", claim},
                                             {"CHANGES_PREFIX", changes},
                                             {"INBOX", "_INBOX_d_" + EscapeCloudKey(d.name)}});
  }
  // A device that already has a key can have an enrolment waiting too, so one name may stand in
  // both lists. The inbox prefixes _INBOX_d_ and _INBOX_e_ keep the two apart, and so the
  // temporary key does not share the device's inbox.
  for (const Registered& e : enrolments.value()) {
    text += Fill(server_templates::kEnrolment, {{"DEVICE", EscapeCloudKey(e.name)},
                                                {"PUBLIC_KEY", e.publicKey},
                                                {"ENROL_PREFIX", enrol},
                                                {"INBOX", "_INBOX_e_" + EscapeCloudKey(e.name)}});
  }
  text += "  ]\n}\n";
  return WriteFileAtomically(serverDir / "auth.conf", text);
}

// A text that may stand inside a quoted string of the server's configuration: quotes,
// backslashes and line breaks would change its meaning.
bool QuotableInConfig(std::string_view text) {
  return text.find_first_of("\"\\\n\r") == std::string_view::npos;
}

// An origin as browsers send it: scheme, host and an optional port, nothing more.
bool IsOrigin(std::string_view origin) {
  // What follows the scheme is checked by its characters: "host:8443" passes, "host/" is refused
  // for the slash and ":8443" for the missing host. WebSocketBlock writes origins into quoted
  // strings without escaping, so quotes, backslashes and line breaks have to fail here.
  std::string_view rest;
  if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == ':') return false;
  for (const char c : rest) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '[' || c == ']')) {
      return false;
    }
  }
  return true;
}

// Runs before SetUpServerFolder creates anything, so a refused setting leaves nothing behind. Port
// 0 means no WebSocket listener; other WebSocket settings given with it are an error rather than
// being dropped without a word.
Status CheckWebSocketSettings(const ServerFolderSettings& s) {
  if (s.websocketPort == 0) {
    if (!s.tlsCert.empty() || !s.tlsKey.empty() || !s.allowedOrigins.empty() ||
        !s.websocketHost.empty()) {
      return Error{"the WebSocket settings need a WebSocket port (--websocket-port)"};
    }
    return {};
  }
  // Node i, counted from 0, listens on the port plus i. With 3 nodes 65533 passes, as the last
  // node gets 65535, while 65534 would need 65536 and is refused.
  if (s.websocketPort < 1 || s.websocketPort + s.nodes - 1 > 65535) {
    return Error{"the WebSocket ports of every node must be 1 to 65535"};
  }
  // The host goes into a quoted string of the configuration. An IPv6 address is given without
  // brackets here, unlike in an origin.
  for (const char c : s.websocketHost) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) {
      return Error{"the WebSocket host must be a name or an address"};
    }
  }
  // Comparing the two empty() results is true exactly when one of the files is given and the other
  // is not.
  if (s.tlsCert.empty() != s.tlsKey.empty()) {
    return Error{"TLS needs both the certificate and its key"};
  }
  // The same fallback to the main host stands in WebSocketBlock and in the writing of server.json.
  // The three must agree, or the loopback check would judge another address than the one the
  // server listens on.
  const std::string host = s.websocketHost.empty() ? s.host : s.websocketHost;
  if (s.tlsCert.empty() && !IsLoopbackHost(host)) {
    // Without TLS everything a page sends, its records included, would cross the network
    // readable by anyone on the way.
    return Error{
        "a WebSocket listener without TLS is for development on a loopback address only; give "
        "the certificate and key (--tls-cert, --tls-key) to listen on " +
        host};
  }
  for (const std::string& file : {s.tlsCert, s.tlsKey}) {
    if (file.empty()) continue;
    if (!QuotableInConfig(file)) {
      return Error{"the TLS file names may not hold quotes, backslashes or line breaks"};
    }
    std::error_code ec;
    // A relative name is looked up from the current folder. WebSocketBlock and server.json store
    // it as an absolute path, so the server finds the same file wherever it is started.
    if (!std::filesystem::is_regular_file(file, ec)) {
      return Error{file + ": no such file (the TLS certificate or key)"};
    }
  }
  for (const std::string& origin : s.allowedOrigins) {
    if (!IsOrigin(origin)) {
      // The refused text is shown only when it holds no quotes, backslashes or line breaks;
      // otherwise "..." stands for it and the message stays on one line.
      return Error{"an allowed origin must look like https://host or https://host:port, not \"" +
                   std::string(QuotableInConfig(origin) ? origin : "...") + "\""};
    }
  }
  return {};
}

// The websocket block of node `node` (0-based); empty without a WebSocket port.
std::string WebSocketBlock(const ServerFolderSettings& s, int node) {
  // An empty text makes the template's WEBSOCKET marker vanish, so the node gets no WebSocket
  // listener.
  if (s.websocketPort == 0) return "";
  const std::string host = s.websocketHost.empty() ? s.host : s.websocketHost;
  std::string text =
      fmt::format("websocket {{\n  host: \"{}\"\n  port: {}\n", host, s.websocketPort + node);
  if (s.tlsCert.empty()) {
    text += "  # Plain, on loopback: for development on this machine only.\n  no_tls: true\n";
  } else {
    text += fmt::format("  tls {{\n    cert_file: \"{}\"\n    key_file: \"{}\"\n  }}\n",
                        std::filesystem::absolute(s.tlsCert).string(),
                        std::filesystem::absolute(s.tlsKey).string());
  }
  // A given list is written as it stands. Without one, a TLS listener falls back to same_origin,
  // so a browser page must come from the server's own host; a plain loopback listener gets no
  // origin rule, so a development page served on another local port can connect.
  if (!s.allowedOrigins.empty()) {
    text += "  allowed_origins: [\n";
    for (const std::string& origin : s.allowedOrigins) text += "    \"" + origin + "\"\n";
    text += "  ]\n";
  } else if (!s.tlsCert.empty()) {
    text += "  same_origin: true\n";
  }
  text += "}";
  return text;
}

}  // namespace

// Judges the text alone, without a name lookup. Another name that resolves to this machine does
// not count as loopback, and CheckWebSocketSettings then asks for TLS.
bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

// SetUpServerFolder saves the first administrator's identity here, outside admins, because
// ReadRecords takes any .json file in that folder for a record.
std::filesystem::path AdminIdentityFileIn(const std::filesystem::path& serverDir) {
  return serverDir / "admin-identity.json";
}

// Makes a new server folder: settings are checked first, then come server.json, the administrator,
// auth.conf and last the node configurations. An existing node configuration is what marks a
// folder as set up, so a run that failed before writing the first of them can be repeated.
Status SetUpServerFolder(const std::filesystem::path& serverDirIn,
                         const ServerFolderSettings& settings) {
  if (Status s = CheckBucketPrefix(settings.bucketPrefix); !s) return s;
  if (settings.port < 1 || settings.port > 65535) return Error{"the port must be 1 to 65535"};
  // Quotes or newlines in the host would change the configuration's meaning.
  for (const char c : settings.host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) {
      return Error{"the host must be a name or an address"};
    }
  }
  // Two nodes are refused because a majority of two is both: losing either one would stop the
  // cluster, which is no better than a single server.
  if (settings.nodes != 1 && (settings.nodes < 3 || settings.nodes > 9)) {
    return Error{"a cluster has 3 to 9 nodes"};
  }
  // The route port must be valid even for a single node, although it is used only by a cluster. As
  // with the client port, node i takes the port plus i, so the highest one is checked.
  if (settings.port + settings.nodes - 1 > 65535 || settings.routePort < 1 ||
      settings.routePort + settings.nodes - 1 > 65535) {
    return Error{"the ports of every node must be 1 to 65535"};
  }
  if (Status s = CheckWebSocketSettings(settings); !s) return s;
  std::error_code ec;
  std::filesystem::create_directories(serverDirIn, ec);
  if (ec) return Error{serverDirIn.string() + ": cannot be created: " + ec.message()};
  // The process id file and the store folder go into the configurations as full paths, so the
  // server may be started from any folder.
  const std::filesystem::path serverDir = std::filesystem::absolute(serverDirIn);
  for (const auto& config : NodeConfigsIn(serverDir, settings)) {
    if (std::filesystem::exists(config, ec)) {
      return Error{serverDir.string() + ": already holds a server configuration"};
    }
  }
  // NodeConfigsIn names files by the node count asked for now: for a cluster it gives
  // nats-server-1.conf and onwards. A folder set up before with a single node would slip through
  // the loop above, so its file is looked for by name.
  if (std::filesystem::exists(serverDir / "nats-server.conf", ec)) {
    return Error{serverDir.string() + ": already holds a server configuration"};
  }
  const std::string dir = serverDir.string();
  if (dir.find_first_of("\"\\\n") != std::string::npos) {
    return Error{dir + ": the folder's path may not hold quotes, backslashes or line breaks"};
  }
  std::filesystem::create_directories(serverDir / "jetstream", ec);
  ::chmod(serverDir.c_str(), 0700);

  // Cluster and WebSocket values are written only when they are in use. ReadServerFolder leaves a
  // missing key at the default of ServerFolderSettings, so the file reads back to the same setup.
  nlohmann::ordered_json j;
  j["host"] = settings.host;
  j["port"] = settings.port;
  j["bucketPrefix"] = settings.bucketPrefix;
  if (settings.nodes > 1) {
    j["nodes"] = settings.nodes;
    j["routePort"] = settings.routePort;
  }
  if (settings.websocketPort != 0) {
    j["websocketPort"] = settings.websocketPort;
    j["websocketHost"] = settings.websocketHost.empty() ? settings.host : settings.websocketHost;
    if (!settings.tlsCert.empty()) {
      j["tlsCert"] = std::filesystem::absolute(settings.tlsCert).string();
      j["tlsKey"] = std::filesystem::absolute(settings.tlsKey).string();
    }
    if (!settings.allowedOrigins.empty()) j["allowedOrigins"] = settings.allowedOrigins;
  }
  if (Status s = WriteFileAtomically(serverDir / "server.json", j.dump(2) + "\n"); !s) return s;

  Result<CloudIdentity> admin = CloudIdentity::Generate(IdentityRole::Admin, kAdminName);
  if (!admin) return Error{admin.error()};
  if (Status s = admin.value().Save(AdminIdentityFileIn(serverDir)); !s) return s;
  // The record has to exist before WriteAuthFile runs, which refuses a folder without an
  // administrator.
  if (Status s = WriteRecord(serverDir / "admins", "name", admin.value()); !s) return s;
  if (Status s = WriteAuthFile(serverDir, settings); !s) return s;

  const std::vector<std::filesystem::path> configs = NodeConfigsIn(serverDir, settings);
  // Ports are offset from 0 while file and server names count from 1. With 3 nodes, port 4222 and
  // route port 6222, the second node (i = 1) is morvelle-2, listens on 4223, takes routes on 6223
  // and lists the routes 6222 and 6224.
  for (int i = 0; i < settings.nodes; ++i) {
    // A single node has unnumbered names. ReloadServer builds the same process id file names and
    // NodeConfigsIn the matching configuration names, so a change here must be made there too.
    const bool single = settings.nodes == 1;
    const std::string n = std::to_string(i + 1);
    // Stays empty for a single node, so the template's CLUSTER marker is replaced by nothing.
    std::string cluster;
    if (!single) {
      cluster = fmt::format("cluster {{\n  name: \"morvelle\"\n  listen: \"{}:{}\"\n  routes: [\n",
                            settings.host, settings.routePort + i);
      for (int k = 0; k < settings.nodes; ++k) {
        if (k != i)
          cluster +=
              fmt::format("    \"nats-route://{}:{}\"\n", settings.host, settings.routePort + k);
      }
      cluster += "  ]\n}";
    }
    const std::string config =
        Fill(server_templates::kServer,
             {{"HOST", settings.host},
              {"PORT", std::to_string(settings.port + i)},
              {"SERVER_NAME", single ? std::string("morvelle") : "morvelle-" + n},
              {"PID_FILE",
               (serverDir / (single ? "nats-server.pid" : "nats-server-" + n + ".pid")).string()},
              {"STORE_DIR", (serverDir / (single ? "jetstream" : "jetstream-" + n)).string()},
              {"WEBSOCKET", WebSocketBlock(settings, i)},
              {"CLUSTER", cluster}});
    if (Status s = WriteFileAtomically(configs[static_cast<size_t>(i)], config); !s) return s;
  }
  return {};
}

// Reads back what SetUpServerFolder wrote. A missing key keeps the default, while a key of the
// wrong type or out of range is an error, since the file may have been edited by hand.
Result<ServerFolderSettings> ReadServerFolder(const std::filesystem::path& serverDir) {
  const std::filesystem::path file = serverDir / "server.json";
  Result<nlohmann::json> j = ReadJsonObjectFile(file, 64 * 1024);
  if (!j) return Error{j.error() + " (is it a server folder made by morvelle-admin setup-server?)"};
  const nlohmann::json& values = j.value();
  ServerFolderSettings s;
  // Succeeds without touching the output when the key is absent; that is how the defaults survive.
  const auto text = [&](const char* key, std::string& out) -> Status {
    const auto it = values.find(key);
    if (it == values.end()) return {};
    if (!it->is_string())
      return Error{fmt::format("{}: \"{}\" must be a text", file.string(), key)};
    out = it->get<std::string>();
    return {};
  };
  if (Status ok = text("host", s.host); !ok) return Error{ok.error()};
  if (Status ok = text("bucketPrefix", s.bucketPrefix); !ok) return Error{ok.error()};
  if (const auto it = values.find("port"); it != values.end()) {
    // The order of the tests matters: get throws on a value that is not a number, so the type is
    // tested first. The range is tested as int64_t, so a huge number is refused instead of being
    // cut down to an int that looks valid.
    if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 65535) {
      return Error{
          fmt::format("{}: \"port\" must be a whole number from 1 to 65535", file.string())};
    }
    s.port = it->get<int>();
  }
  // The prefix becomes part of bucket names and subjects in auth.conf, so it is checked again on
  // every read and not just at setup.
  if (Status ok = CheckBucketPrefix(s.bucketPrefix); !ok) {
    return Error{file.string() + ": \"bucketPrefix\": " + ok.error()};
  }
  // Naming the pair type on the first entry fixes the type of the whole list. Zero is refused for
  // websocketPort as well: having no listener is expressed by leaving the key out, as setup does.
  for (const auto& [key, out] : {std::pair<const char*, int*>{"nodes", &s.nodes},
                                 {"routePort", &s.routePort},
                                 {"websocketPort", &s.websocketPort}}) {
    if (const auto it = values.find(key); it != values.end()) {
      if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 65535) {
        return Error{
            fmt::format("{}: \"{}\" must be a whole number from 1 to 65535", file.string(), key)};
      }
      *out = it->get<int>();
    }
  }
  for (const auto& [key, out] :
       {std::pair<const char*, std::string*>{"websocketHost", &s.websocketHost},
        {"tlsCert", &s.tlsCert},
        {"tlsKey", &s.tlsKey}}) {
    if (Status ok = text(key, *out); !ok) return Error{ok.error()};
  }
  if (const auto it = values.find("allowedOrigins"); it != values.end()) {
    if (!it->is_array()) {
      return Error{fmt::format("{}: \"allowedOrigins\" must be a list of texts", file.string())};
    }
    for (const auto& origin : *it) {
      if (!origin.is_string()) {
        return Error{fmt::format("{}: \"allowedOrigins\" must be a list of texts", file.string())};
      }
      s.allowedOrigins.push_back(origin.get<std::string>());
    }
  }
  return s;
}

// Makes a new key for the device, saves the identity and then registers its public half.
// Provisioning the same device again overwrites its record, so the former key is gone from
// auth.conf and stops working at the next reload. If a step after the save fails, the identity
// file may exist while the server's rights do not know its key.
Result<CloudIdentity> ProvisionDevice(const std::filesystem::path& serverDir,
                                      const std::string& deviceId,
                                      const std::filesystem::path& identityFile) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Error{settings.error()};
  if (deviceId.empty()) return Error{"the device identifier is empty"};
  FolderLock lock(serverDir);
  if (Status s = lock.status(); !s) return Error{s.error()};
  // The limit counts the escaped form, since that is what stands in the rights and in the record's
  // file name.
  if (EscapeCloudKey(deviceId).size() > 256) return Error{"the device identifier is too long"};
  Result<CloudIdentity> id = CloudIdentity::Generate(IdentityRole::Device, deviceId);
  if (!id) return Error{id.error()};
  // The device accepts push messages signed by these administrators only.
  Result<std::vector<std::string>> trusted = AdministratorKeys(serverDir);
  if (!trusted) return Error{trusted.error()};
  // The keys must be set before Save so that they reach the file. They are those of the
  // administrators known now; one added later is not in an identity already handed out.
  id.value().SetTrustedSenders(std::move(trusted.value()));
  if (Status s = id.value().Save(identityFile); !s) return Error{s.error()};
  if (Status s = WriteRecord(serverDir / "devices", "deviceId", id.value()); !s)
    return Error{s.error()};
  if (Status s = WriteAuthFile(serverDir, settings.value()); !s) return Error{s.error()};
  return id;
}

// Registers a temporary key under enrolments and leaves the device's own record alone. A device
// that already has a key therefore keeps it until CompleteEnrolment replaces it.
Result<CloudIdentity> ProvisionEnrolment(const std::filesystem::path& serverDir,
                                         const std::string& deviceId,
                                         const std::filesystem::path& enrolmentFile) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Error{settings.error()};
  // The page writes the id to its device-id file and the server's rights name it as it
  // stands, so it must be an identifier as installations make them.
  if (!IsValidDeviceId(deviceId)) {
    return Error{"a device identifier is 1 to 128 letters, digits, \"_\" or \"-\""};
  }
  FolderLock lock(serverDir);
  if (Status s = lock.status(); !s) return Error{s.error()};
  Result<CloudIdentity> id = CloudIdentity::Generate(IdentityRole::Enrolment, deviceId);
  if (!id) return Error{id.error()};
  Result<std::vector<std::string>> trusted = AdministratorKeys(serverDir);
  if (!trusted) return Error{trusted.error()};
  id.value().SetTrustedSenders(std::move(trusted.value()));
  // The identifier goes in unescaped. IsValidDeviceId has ruled out dots and wildcards, so it adds
  // exactly one token to the subject and cannot widen it to other devices.
  id.value().SetEnrolSubject(EnrolSubjectPrefix(settings.value().bucketPrefix) + "." + deviceId);
  if (Status s = id.value().Save(enrolmentFile); !s) return Error{s.error()};
  // A second enrolment of the same device replaces the first: its link stops working.
  if (Status s = WriteRecord(serverDir / "enrolments", "deviceId", id.value()); !s)
    return Error{s.error()};
  if (Status s = WriteAuthFile(serverDir, settings.value()); !s) return Error{s.error()};
  return id;
}

// Turns a waiting enrolment into a registered device. A request that must be refused comes back as
// an EnrolOutcome; an Error means the folder could not be read or changed.
Result<EnrolOutcome> CompleteEnrolment(const std::filesystem::path& serverDir,
                                       const std::string& deviceId, const std::string& publicKey) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Error{settings.error()};
  if (!IsValidDeviceId(deviceId)) return EnrolOutcome::NotPending;
  if (!IsPublicUserKey(publicKey)) return EnrolOutcome::BadKey;
  // Held from the look-up to the rewriting of the rights. Of two requests made with the same link
  // the second waits here, then finds the record gone and gets NotPending.
  FolderLock lock(serverDir);
  if (Status s = lock.status(); !s) return Error{s.error()};
  const std::filesystem::path pending = serverDir / "enrolments" / RecordFileName(deviceId);
  Result<std::vector<Registered>> enrolments = ReadRecords(serverDir / "enrolments", "deviceId");
  if (!enrolments) return Error{enrolments.error()};
  const auto it = std::find_if(enrolments.value().begin(), enrolments.value().end(),
                               [&](const Registered& r) { return r.name == deviceId; });
  if (it == enrolments.value().end()) return EnrolOutcome::NotPending;
  // The page's key must be a new one: the link's own key is known to whoever saw the link.
  if (it->publicKey == publicKey) return EnrolOutcome::BadKey;
  // The order covers a run that stops halfway: with the device written first, the enrolment is
  // still waiting and the page can ask again. Removing the enrolment first could use up the link
  // without registering any key. auth.conf comes last because it is built from both folders.
  if (Status s = WriteRecord(serverDir / "devices", "deviceId", deviceId, publicKey); !s)
    return Error{s.error()};
  std::error_code ec;
  std::filesystem::remove(pending, ec);
  if (ec) return Error{pending.string() + ": cannot be removed: " + ec.message()};
  if (Status s = WriteAuthFile(serverDir, settings.value()); !s) return Error{s.error()};
  return EnrolOutcome::Enrolled;
}

Result<std::vector<std::string>> PendingEnrolments(const std::filesystem::path& serverDir) {
  Result<std::vector<Registered>> pending = ReadRecords(serverDir / "enrolments", "deviceId");
  if (!pending) return Error{pending.error()};
  std::vector<std::string> ids;
  for (const Registered& r : pending.value()) ids.push_back(r.name);
  // ReadRecords orders by file name, which is the escaped form; this sorts by the identifiers
  // themselves.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Removes the records and rewrites auth.conf. The running server goes on accepting the key until
// it reads its rights again, so the caller has to reload it.
Status RevokeDevice(const std::filesystem::path& serverDir, const std::string& deviceId) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Error{settings.error()};
  FolderLock lock(serverDir);
  if (Status s = lock.status(); !s) return s;
  std::error_code ec;
  // The device's key, and any enrolment link of it not yet used.
  const bool device = std::filesystem::remove(serverDir / "devices" / RecordFileName(deviceId), ec);
  // Both removals are statements of their own, so both run. Joined directly by "||", the second
  // would be skipped after the first succeeded and a waiting link would outlive the revocation.
  const bool pending =
      std::filesystem::remove(serverDir / "enrolments" / RecordFileName(deviceId), ec);
  if (!device && !pending) {
    return Error{fmt::format("no device \"{}\" is provisioned", EscapeCloudKey(deviceId))};
  }
  return WriteAuthFile(serverDir, settings.value());
}

// Reads the records just as WriteAuthFile does and drops the result, so a bad record is found
// before the rights next have to be rebuilt. It stops at the first error; a folder that does not
// exist passes.
Status CheckServerRecords(const std::filesystem::path& serverDir) {
  for (const auto& [dir, nameKey] : {std::pair{"admins", "name"}, std::pair{"devices", "deviceId"},
                                     std::pair{"enrolments", "deviceId"}}) {
    Result<std::vector<Registered>> records = ReadRecords(serverDir / dir, nameKey);
    if (!records) return Error{records.error()};
  }
  return {};
}

// Lists devices with a registered key. One that has only an enrolment waiting is reported by
// PendingEnrolments instead.
Result<std::vector<std::string>> ProvisionedDevices(const std::filesystem::path& serverDir) {
  Result<std::vector<Registered>> devices = ReadRecords(serverDir / "devices", "deviceId");
  if (!devices) return Error{devices.error()};
  std::vector<std::string> ids;
  for (const Registered& d : devices.value()) ids.push_back(d.name);
  std::sort(ids.begin(), ids.end());
  return ids;
}

Status RewriteRights(const std::filesystem::path& serverDir) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Error{settings.error()};
  return WriteAuthFile(serverDir, settings.value());
}

// Sends SIGHUP, on which nats-server reads its configuration again without restarting. The
// processes are found by the files in this folder, so the nodes must run on this machine. It stops
// at the first node that fails, and nodes before it have been signalled by then.
Status ReloadServer(const std::filesystem::path& serverDir) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  // If the settings cannot be read, a single node is assumed, so that server can still be
  // reloaded.
  const int nodes = settings ? settings.value().nodes : 1;
  for (int i = 1; i <= nodes; ++i) {
    const std::filesystem::path pidFile =
        serverDir /
        (nodes == 1 ? std::string("nats-server.pid") : "nats-server-" + std::to_string(i) + ".pid");
    Result<std::string> text = ReadTextFile(pidFile, 64);
    if (!text) return Error{"no running server found: " + text.error()};
    const long pid = std::strtol(text.value().c_str(), nullptr, 10);
    // strtol gives 0 for a text without a number. kill would take 0 as the caller's own process
    // group and -1 as every process it may signal, and 1 is the system's first process, so none of
    // these may get through.
    if (pid <= 1) return Error{pidFile.string() + ": holds no process id"};
    if (::kill(static_cast<pid_t>(pid), SIGHUP) != 0) {
      return Error{
          fmt::format("cannot signal the server (process {}): {}", pid, std::strerror(errno))};
    }
  }
  return {};
}

// The entry at index i belongs to node i + 1; SetUpServerFolder relies on this order when it
// writes configs[i].
std::vector<std::filesystem::path> NodeConfigsIn(const std::filesystem::path& serverDir,
                                                 const ServerFolderSettings& settings) {
  if (settings.nodes <= 1) return {serverDir / "nats-server.conf"};
  std::vector<std::filesystem::path> out;
  for (int i = 1; i <= settings.nodes; ++i) {
    out.push_back(serverDir / ("nats-server-" + std::to_string(i) + ".conf"));
  }
  return out;
}

// Three copies keep a majority when one node is lost. More nodes do not add copies: 1 node gives
// 1, 3 nodes give 3 and 9 nodes still give 3.
int ReplicasOf(const ServerFolderSettings& settings) { return settings.nodes >= 3 ? 3 : 1; }

namespace {

// Has to be called right after the failed call, on the same thread: the library keeps one last
// error per thread and later calls overwrite it. Without a detailed text, the general text of the
// status is used.
std::string LastError(natsStatus s) {
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  return text != nullptr && *text != '\0' ? text : natsStatus_GetText(s);
}

// Makes a stream anew with `cfg`, keeping its current messages (the latest of each key) and
// its sequence: the new one continues after the last sequence of the old, so no revision is
// used twice (claim rounds are named by the switches' revisions).
Status RebuildStream(NatsConnection& admin, jsStreamConfig cfg, jsOptions jo) {
  jsCtx* js = admin.jetStream();
  const std::string stream = cfg.Name;
  const std::string all = std::string(cfg.Subjects[0]);
  jsOptions listing = jo;
  // The server lists a stream's subjects only when asked with a filter. The filter is set on a
  // copy of the options, so the other calls do not carry it.
  listing.Stream.Info.SubjectsFilter = all.c_str();
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&info, js, stream.c_str(), &listing, &jerr);
  if (s != NATS_OK) return Error{LastError(s)};
  struct Kept {
    std::string subject, data, operation;
  };
  std::vector<Kept> kept;
  // The last sequence ever given out, which also counts messages since replaced. It has to be read
  // before the stream is deleted.
  const uint64_t lastSeq = info->State.LastSeq;
  std::vector<std::string> subjects;
  if (info->State.Subjects != nullptr) {
    for (int i = 0; i < info->State.Subjects->Count; ++i) {
      subjects.emplace_back(info->State.Subjects->List[i].Subject);
    }
  }
  jsStreamInfo_Destroy(info);
  // Everything is read into memory before the old stream is touched, so a failure in this loop
  // returns with the bucket unchanged. The stream keeps one message per subject, so the last
  // message is all there is of a key.
  for (const std::string& subject : subjects) {
    natsMsg* m = nullptr;
    s = js_GetLastMsg(&m, js, stream.c_str(), subject.c_str(), &jo, &jerr);
    if (s != NATS_OK) return Error{subject + ": " + LastError(s)};
    const char* op = nullptr;
    // The KV layer marks a deleted key by a message with this header and no data. Without carrying
    // the header over, deleted keys would come back as keys with an empty value. The text belongs
    // to the message, so it is copied before the message is destroyed.
    natsMsgHeader_Get(m, "KV-Operation", &op);
    kept.push_back({subject,
                    std::string(natsMsg_GetData(m) ? natsMsg_GetData(m) : "",
                                static_cast<size_t>(natsMsg_GetDataLength(m))),
                    op != nullptr ? op : ""});
    natsMsg_Destroy(m);
  }
  // The point of no return: from here until they are written back, the values exist only in this
  // process.
  s = js_DeleteStream(js, stream.c_str(), &jo, &jerr);
  if (s != NATS_OK) return Error{LastError(s)};
  // The server lets an update turn DenyPurge on but not off, so the new stream has to be created
  // without it.
  const bool denyPurge = cfg.DenyPurge;
  cfg.DenyPurge = false;  // for the purge that sets the first sequence, then back on
  jsStreamInfo* made = nullptr;
  // Puts the kept values into the error text, because after the deletion they can no longer be
  // read from the server.
  const auto restoreFailed = [&](const std::string& why) {
    std::string lost;
    for (const Kept& k : kept) lost += "\n  " + k.subject + " = " + k.data;
    return Error{why + "; the values to write back:" + lost};
  };
  s = js_AddStream(&made, js, &cfg, &jo, &jerr);
  jsStreamInfo_Destroy(made);
  if (s != NATS_OK) return restoreFailed(LastError(s));
  jsOptions purge = jo;
  // A purge up to a sequence on an empty stream moves its start there. If the old stream ended at
  // 41, the purge gets 42, and the first value written back becomes revision 42.
  purge.Stream.Purge.Sequence = lastSeq + 1;
  // A stream made a moment ago may still be electing its leader: the first calls can fail.
  const auto retry = [&](auto call) {
    // Tries at most 50 times with 100 ms after each failure, so about 5 seconds of pauses plus the
    // time the calls themselves take. The status of the last try is returned.
    natsStatus r = NATS_ERR;
    for (int i = 0; i < 50 && (r = call()) != NATS_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
  };
  s = retry([&] { return js_PurgeStream(js, stream.c_str(), &purge, &jerr); });
  if (s != NATS_OK) return restoreFailed(LastError(s));
  // Values get new revisions in the order the subjects were listed. If an acknowledgement is lost
  // and the value is sent again, the bucket still keeps one message for the key and just a
  // sequence number is used up. The new stream republishes, so followers of the changes receive
  // these values again.
  for (const Kept& k : kept) {
    s = retry([&] {
      natsMsg* m = nullptr;
      natsStatus r = natsMsg_Create(&m, k.subject.c_str(), nullptr, k.data.data(),
                                    static_cast<int>(k.data.size()));
      if (r == NATS_OK && !k.operation.empty()) {
        r = natsMsgHeader_Set(m, "KV-Operation", k.operation.c_str());
      }
      jsPubAck* ack = nullptr;
      if (r == NATS_OK) r = js_PublishMsg(&ack, js, m, nullptr, &jerr);
      jsPubAck_Destroy(ack);
      natsMsg_Destroy(m);
      return r;
    });
    if (s != NATS_OK) return restoreFailed(LastError(s));
  }
  // The flag goes back on only now, after the purge that needed it off.
  cfg.DenyPurge = denyPurge;
  s = retry([&] {
    jsStreamInfo* updated = nullptr;
    const natsStatus r = js_UpdateStream(&updated, js, &cfg, &jo, &jerr);
    jsStreamInfo_Destroy(updated);
    return r;
  });
  // By now the values are stored again, so the plain error is enough and no list of values is
  // added.
  if (s != NATS_OK) return Error{LastError(s)};
  return {};
}

}  // namespace

// Makes one stream for each area of the layout, and may be run again: an existing stream is
// updated to these settings, or rebuilt if it lacks the republishing. It stops at the first
// failure, and buckets handled before that stay as they are.
Status CreateBuckets(NatsConnection& admin, std::string_view bucketPrefix,
                     std::chrono::milliseconds timeout, int replicas) {
  if (Status s = CheckBucketPrefix(bucketPrefix); !s) return s;
  if (!admin.WaitOnline(timeout)) return Error{"the cloud server cannot be reached"};
  for (const CloudLayout::Area& area : CloudLayout::Default().areas()) {
    const std::string bucket = CloudBucketName(bucketPrefix, area.name);
    // The stream name and subjects follow the NATS key-value convention, which is why js_KeyValue
    // can open these streams by their bucket name. Building the stream directly gives access to
    // settings such as DiscardNewPerSubject.
    const std::string stream = "KV_" + bucket;
    const std::string subject = "$KV." + bucket + ".>";
    // The configuration holds pointers, not copies, so the strings of this loop pass must live
    // until its last call that uses cfg, RebuildStream included.
    const char* subjects[] = {subject.c_str()};
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    cfg.Name = stream.c_str();
    cfg.Subjects = subjects;
    cfg.SubjectsLen = 1;
    cfg.MaxMsgsPerSubject = 1;
    const BucketLimits limits = LimitsOf(area.name);
    cfg.MaxMsgs = limits.keys;
    cfg.MaxBytes = limits.bytes;
    cfg.MaxMsgSize = limits.valueBytes;
    cfg.MaxConsumers = limits.consumers;
    // A full bucket refuses new writes. The other policy would drop the oldest messages to make
    // room, which here means losing stored keys.
    cfg.Discard = js_DiscardNew;
    // A claim record is written once and never replaced: of two writes racing for one key the
    // server keeps the first in the stream's own (replicated) order and refuses the other.
    // This is what decides a claim; a compare-and-set on a key's revision is not enough on a
    // cluster (two racing ones were seen to both commit).
    cfg.DiscardNewPerSubject = area.name == "claims";
    cfg.Storage = js_FileStorage;
    cfg.Replicas = replicas;
    // A write sent again with the same message id within this hour is recognised by the server and
    // not stored a second time.
    cfg.Duplicates = kDuplicateWindowNs;
    cfg.AllowRollup = false;  // a roll-up header would wipe every key of the bucket
    // These two refuse removal through the stream interface. A deletion through the key-value
    // interface is a published marker message, so these flags do not stop it.
    cfg.DenyDelete = true;
    cfg.DenyPurge = true;
    // Lets any replica answer a read and not just the leader. Such an answer can lag slightly
    // behind the newest write.
    cfg.AllowDirect = true;
    // The switches' changes go out on plain subjects as well, which devices follow instead
    // of making consumers (change_feed.h).
    const std::string changes = ChangesSubjectPrefix(bucketPrefix) + ".>";
    jsRePublish republish;
    jsRePublish_Init(&republish);
    // The part matched by ">" is carried over: a change on "$KV.<bucket>.x" goes out again as "x"
    // behind the changes prefix.
    republish.Source = subject.c_str();
    republish.Destination = changes.c_str();
    if (area.name == kRepublishedArea) cfg.RePublish = &republish;
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = timeout.count();
    jsStreamInfo* info = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    natsStatus s = js_AddStream(&info, admin.jetStream(), &cfg, &jo, &jerr);
    // Adding a stream that exists with the same settings succeeds, so this branch is for one whose
    // settings differ.
    if (s != NATS_OK && jerr == JSStreamNameExistErr) {
      // The server does not let a stream's consumer limit change: keep the one it has.
      jsStreamInfo* existing = nullptr;
      // Starts as true so that a failed look-up does not lead to a rebuild, which deletes the
      // stream. The update below is tried instead and reports what is wrong.
      bool republishes = true;
      if (js_GetStreamInfo(&existing, admin.jetStream(), stream.c_str(), &jo, &jerr) == NATS_OK &&
          existing != nullptr && existing->Config != nullptr) {
        cfg.MaxConsumers = existing->Config->MaxConsumers;
        const jsRePublish* had = existing->Config->RePublish;
        // Counts as republishing only if source and destination are exactly those wanted and the
        // values go out too; with HeadersOnly the followers would get changes without their
        // content.
        republishes = had != nullptr && had->Destination != nullptr &&
                      changes == had->Destination && had->Source != nullptr &&
                      subject == had->Source && !had->HeadersOnly;
      }
      jsStreamInfo_Destroy(existing);
      if (cfg.RePublish != nullptr && !republishes) {
        // Nor may republishing be added to a stream: a bucket made before is made anew, with
        // this version's limits.
        cfg.MaxConsumers = limits.consumers;
        if (Status r = RebuildStream(admin, cfg, jo); !r) {
          return Error{
              fmt::format("cannot bring the bucket \"{}\" up to date: {}", bucket, r.error())};
        }
        // s still holds the failure of js_AddStream, so going on to the check below would report
        // an error for a bucket that was just rebuilt.
        continue;
      }
      // Reuses s, so the one check below covers both the adding and the updating.
      s = js_UpdateStream(&info, admin.jetStream(), &cfg, &jo, &jerr);
    }
    jsStreamInfo_Destroy(info);
    if (s != NATS_OK) {
      natsStatus last = NATS_OK;
      const char* text = nats_GetLastError(&last);
      return Error{fmt::format("cannot create the bucket \"{}\": {}", bucket,
                               text && *text ? text : natsStatus_GetText(s))};
    }
  }
  return {};
}

namespace {

// Takes a stored key back to its path, locates that path in the layout, and asks for the same area
// and the same key again. A key that cannot be read as a path, leads above the documents or inside
// one, or would be stored under another spelling or in another bucket, does not pass.
bool IsDocumentKey(const CloudLayout::Area& area, std::string_view key) {
  Result<CloudPath> path = PathOfStoredKey(key);
  if (!path) return false;
  Result<CloudLocation> where = CloudLayout::Default().Locate(path.value());
  return where && !where.value().aboveDocuments && where.value().inner.empty() &&
         where.value().area == area.name && where.value().key == key;
}

// Lets a unique_ptr free the handle on every return. It is not called for a null pointer, so a
// failed js_KeyValue needs no special case.
struct KvDeleter {
  void operator()(kvStore* kv) const { kvStore_Destroy(kv); }
};

}  // namespace

// Lists the keys in the buckets that the layout would not give to any document, and changes
// nothing. The buckets must already exist. An error in one bucket fails the whole call, so a
// returned list covers all areas.
Result<std::vector<StrayKey>> FindStrayKeys(NatsConnection& admin, std::string_view bucketPrefix,
                                            std::chrono::milliseconds timeout) {
  if (Status s = CheckBucketPrefix(bucketPrefix); !s) return Error{s.error()};
  if (!admin.WaitOnline(timeout)) return Error{"the cloud server cannot be reached"};
  std::vector<StrayKey> stray;
  for (const CloudLayout::Area& area : CloudLayout::Default().areas()) {
    const std::string bucket = CloudBucketName(bucketPrefix, area.name);
    kvStore* raw = nullptr;
    natsStatus s = js_KeyValue(&raw, admin.jetStream(), bucket.c_str());
    std::unique_ptr<kvStore, KvDeleter> kv(raw);
    if (s != NATS_OK) {
      return Error{fmt::format("cannot open the bucket \"{}\": {}", bucket, natsStatus_GetText(s))};
    }
    kvWatchOptions options;
    kvWatchOptions_Init(&options);
    options.Timeout = timeout.count();
    kvKeysList keys{};
    s = kvStore_Keys(&keys, kv.get(), &options);
    if (s == NATS_NOT_FOUND) continue;  // an empty bucket
    if (s != NATS_OK) {
      return Error{
          fmt::format("cannot list the keys of \"{}\": {}", bucket, natsStatus_GetText(s))};
    }
    for (int i = 0; i < keys.Count; ++i) {
      if (!IsDocumentKey(area, keys.Keys[i])) stray.push_back({bucket, keys.Keys[i]});
    }
    kvKeysList_Destroy(&keys);
  }
  return stray;
}

// Deletes by writing the key-value layer's deletion marker. It does not check again that the key
// is a stray one, so the caller should pass keys from FindStrayKeys.
Status DeleteStrayKey(NatsConnection& admin, const StrayKey& key) {
  kvStore* raw = nullptr;
  natsStatus s = js_KeyValue(&raw, admin.jetStream(), key.bucket.c_str());
  std::unique_ptr<kvStore, KvDeleter> kv(raw);
  // Runs only if the bucket was opened; either failure ends in the same message below, with the
  // status of the call that failed.
  if (s == NATS_OK) s = kvStore_Delete(kv.get(), key.key.c_str());
  if (s != NATS_OK) {
    return Error{fmt::format("cannot delete {} from \"{}\": {}", PrintableKey(key.key), key.bucket,
                             natsStatus_GetText(s))};
  }
  return {};
}

// Makes a key fit for a terminal or a message: bytes outside printable ASCII become \x and two hex
// digits, so a line feed turns into \x0a. The backslash itself becomes \x5c, so the output can be
// read back without doubt.
std::string PrintableKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    // Where char is signed, bytes from 0x80 upwards are negative; the cast makes the range test
    // and the hex digits work on 0 to 255.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out.push_back(c);
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  return out;
}

}  // namespace morvelle
