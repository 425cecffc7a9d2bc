/*
 * Parses one administration command line, runs the chosen command and returns the process exit
 * code: 0 for success or help, 1 or 2 for a failure. RunAdminCommand binds the options to local
 * variables, then calls one command function once the parse has succeeded. Some commands work on a
 * server folder's files; others open the cloud tree with OpenTree, from an embedded file or over
 * an administrator's connection. Errors travel upward as Outcome values that carry an ErrorKind,
 * and are printed in one place at the end. Answers from the database are picked up by draining it,
 * through Tree::Pump or in Watch's own loop.
 */
#include "app/admin_command.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/clouddb/server/enrolment.h"
#include "platform/clouddb/server/provisioning.h"
#include "platform/core/log.h"
#include "platform/device/device_id.h"
#include "platform/messaging/nats_messaging.h"

namespace morvelle {
namespace {

constexpr int kOk = 0;

/// What kind of error ended a command, which decides its exit code: bad input (the command
/// line, or a file it names that cannot be read or is damaged) exits 2, a failure of the work
/// itself (the server away or refusing, a write that does not complete) exits 1.
enum class ErrorKind { Usage, BadInput, Failed };

// Usage and BadInput share code 2 and stay separate kinds so that a step can say which one it
// means; Failed is the one kind that gives 1.
int ExitCodeOf(ErrorKind kind) { return kind == ErrorKind::Failed ? 1 : 2; }

constexpr ErrorKind kUsage = ErrorKind::Usage;
constexpr ErrorKind kBadInput = ErrorKind::BadInput;
constexpr ErrorKind kFailed = ErrorKind::Failed;

using Clock = std::chrono::steady_clock;

/// Where the tree is, from the command line.
struct Target {
  // An empty string in any of these fields means the option was not given, which is how
  // ResolveServer and OpenTree tell what to fill in or refuse.
  std::string serverDir;
  std::string url;
  std::string identity;
  std::string dataDir;
  // Left empty here rather than defaulted, so that a server folder's own prefix can apply before
  // the general default does.
  std::string bucketPrefix;
  // In seconds, fractions allowed. The parser accepts any number; Timeout checks the range.
  double timeoutSeconds = 5.0;
};

/// An open tree: the embedded one of a data folder, or the server's as the administrator.
struct Tree {
  // Declared before db, so on destruction the database goes first and this handle to the
  // connection is released after it.
  std::shared_ptr<NatsConnection> connection;  // null for the embedded tree
  std::unique_ptr<CloudDatabase> db;
  // OpenTree replaces this with the resolved prefix for a server's tree; for the embedded tree the
  // default stays and is not used to open it.
  std::string bucketPrefix = "morvelle";
  std::chrono::milliseconds timeout{5000};

  /// Drains until `done` holds; false once the time-out passes.
  bool Pump(const std::function<bool()>& done) {
    // The steady clock keeps the deadline unaffected by changes to the system's time.
    const auto end = Clock::now() + timeout;
    while (true) {
      // Draining comes before the test and the test before the deadline, so an answer delivered by
      // the last drain still counts, and even a time-out of zero gets one drain and one test.
      db->Drain();
      if (done()) return true;
      if (Clock::now() >= end) return false;
      // A short pause between drains keeps the wait from occupying a processor core, at the cost
      // of noticing an answer up to about 2 ms late.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

/// An error of one kind with its message: what ends a command.
struct Failure {
  // Failed is the default kind, so a failure with no kind set exits 1.
  ErrorKind kind = kFailed;
  std::string message;
};

/// A step's outcome: its value, or the failure that ends the command. Each step passes a
/// failure up as it stands; RunAdminCommand turns it into the message and the exit code.
template <class T = std::monostate>
class [[nodiscard]] Outcome {
 public:
  // Exists for Done alone and builds the monostate in place, so a default Done is a success and
  // `return {};` means "finished". Other outcomes have no default, and so must be given a value or
  // a failure.
  Outcome() requires std::is_same_v<T, std::monostate> : value_(std::in_place) {}
  // Implicit, as is the constructor from Failure, so a step can write `return value;` or `return
  // Failure{...};` without naming its Outcome type.
  Outcome(T value) : value_(std::move(value)) {}              // NOLINT: implicit on purpose
  Outcome(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

  // Success is decided by the presence of the value alone; the text and kind in failure_ play no
  // part.
  explicit operator bool() const { return value_.has_value(); }
  // Call it after testing the outcome. The assert is gone in builds with NDEBUG, where reading a
  // missing value is undefined behaviour. The reference is mutable so that callers can move the
  // value out.
  T& value() {
    assert(value_.has_value());
    return *value_;
  }
  // Meaningful when the outcome tests false; on a success it is a default Failure with an empty
  // message.
  const Failure& failure() const { return failure_; }

 private:
  // Empty exactly when the outcome was built from a Failure.
  std::optional<T> value_;
  Failure failure_;
};

/// The outcome of a step with no value.
using Done = Outcome<>;

/// A platform result as a step's outcome, its error of the kind given.
template <class T>
Outcome<T> WithKind(Result<T> r, ErrorKind kind = kFailed) {
  // The message is passed on unchanged; what is added here is the kind, which the platform's
  // results do not carry and the caller has to choose.
  if (!r) return Failure{kind, r.error()};
  // The result was taken by value so that its content can be moved on, which move-only values such
  // as a unique_ptr need.
  return std::move(r.value());
}
Done WithKind(const Status& s, ErrorKind kind = kFailed) {
  if (!s) return Failure{kind, s.error()};
  return {};
}

// Turns --timeout into whole milliseconds, dropping any smaller fraction: 2.5 seconds becomes 2500
// ms.
Outcome<std::chrono::milliseconds> Timeout(const Target& t) {
  // Written as "not greater than 0" so that NaN, for which each comparison is false, is refused
  // along with zero and negative numbers. The upper limit of 3600 s is 3,600,000 ms, which lets
  // later code cast the count to int without overflow.
  if (!(t.timeoutSeconds > 0) || t.timeoutSeconds > 3600) {
    return Failure{kUsage, "--timeout must be more than 0 and at most 3600 seconds"};
  }
  return std::chrono::milliseconds(static_cast<int64_t>(t.timeoutSeconds * 1000));
}

/// The connection settings of a tree command: the server folder's, or the ones given.
struct ServerTarget {
  std::string url;
  CloudIdentity identity;
  std::string bucketPrefix;
};

// Settles each setting on its own: an option from the command line wins, then the server folder's
// value, then the default if there is one. With --server-dir and --url together, the address comes
// from --url while the identity and prefix still come from the folder.
Outcome<ServerTarget> ResolveServer(const Target& t) {
  std::string url = t.url;
  std::string identityFile = t.identity;
  std::string prefix = t.bucketPrefix;
  if (!t.serverDir.empty()) {
    // The folder is read even when the other options would be enough, so a damaged or missing
    // folder fails here as bad input.
    Outcome<ServerFolderSettings> s = WithKind(ReadServerFolder(t.serverDir), kBadInput);
    if (!s) return s.failure();
    const std::string host =
        s.value().host == "0.0.0.0" || s.value().host.empty() ? "127.0.0.1" : s.value().host;
    if (url.empty()) url = fmt::format("nats://{}:{}", host, s.value().port);
    if (identityFile.empty()) identityFile = AdminIdentityFileIn(t.serverDir).string();
    if (prefix.empty()) prefix = s.value().bucketPrefix;
  }
  // Tested after the folder had its chance to fill both in, so this catches --url without
  // --identity, the reverse, and neither, when no folder was named.
  if (url.empty() || identityFile.empty()) {
    return Failure{kUsage,
                   "say where the tree is: --server-dir DIR, --url URL --identity FILE, "
                   "or --data-dir DIR"};
  }
  // Reached with an empty prefix when neither the option nor the folder supplied one.
  if (prefix.empty()) prefix = "morvelle";
  // Prefix and address are checked before the identity file is opened, so a mistyped option is
  // reported first, as a usage error.
  if (Done d = WithKind(CheckBucketPrefix(prefix), kUsage); !d) return d.failure();
  if (Done d = WithKind(CheckServerUrl(url), kUsage); !d) return d.failure();
  Outcome<CloudIdentity> identity = WithKind(CloudIdentity::Load(identityFile), kBadInput);
  if (!identity) return identity.failure();
  // Checked locally so that a device's identity gets a clear message and exit code 2, rather than
  // a connection whose requests are refused.
  if (identity.value().role() != IdentityRole::Admin) {
    return Failure{kBadInput, identityFile +
                                  ": is a device's identity; these commands need the "
                                  "administrator's"};
  }
  return ServerTarget{url, std::move(identity.value()), prefix};
}

// Takes the server settings by value because the identity in them is moved into the connection.
// Callers that need the bucket prefix afterwards must copy it before the call.
Outcome<std::shared_ptr<NatsConnection>> ConnectAdmin(ServerTarget server,
                                                      std::chrono::milliseconds timeout) {
  Outcome<std::shared_ptr<NatsConnection>> c = WithKind(NatsConnection::Start(
      NatsEndpoint{server.url, std::move(server.identity), static_cast<int>(timeout.count())}));
  if (!c) return c;
  // Start succeeding does not mean the server was reached, so the wait is what confirms it. An
  // absent server and a refused identity both end here as "not online in time", which is why one
  // message names both.
  if (!c.value()->WaitOnline(timeout)) {
    return Failure{kFailed, "the cloud server cannot be reached (or does not accept the identity)"};
  }
  return c;
}

/// The administrator's connection to the server a tree command names, with its bucket prefix.
struct AdminLink {
  std::shared_ptr<NatsConnection> connection;
  std::string bucketPrefix;
  // Kept with the link because the requests made over it later use the same limit as the
  // connecting did.
  std::chrono::milliseconds timeout;
};

// For commands that need the bare connection and not the tree: StrayKeys and Push. It resolves the
// options in the same way as OpenTree but opens no database.
Outcome<AdminLink> ConnectToServer(const Target& t) {
  Outcome<std::chrono::milliseconds> timeout = Timeout(t);
  if (!timeout) return timeout.failure();
  Outcome<ServerTarget> server = ResolveServer(t);
  if (!server) return server.failure();
  // Copied now, because the next statement moves the whole server target away.
  const std::string prefix = server.value().bucketPrefix;
  Outcome<std::shared_ptr<NatsConnection>> c =
      ConnectAdmin(std::move(server.value()), timeout.value());
  if (!c) return c.failure();
  return AdminLink{std::move(c.value()), prefix, timeout.value()};
}

// Opens the tree that the options name: the embedded one when --data-dir is given, otherwise the
// server's. The options are checked before anything is opened or connected, and on any failure the
// half-built Tree is destroyed on the way out.
Outcome<Tree> OpenTree(const Target& t) {
  Tree tree;
  Outcome<std::chrono::milliseconds> timeout = Timeout(t);
  if (!timeout) return timeout.failure();
  tree.timeout = timeout.value();
  const bool embedded = !t.dataDir.empty();
  // Mixing the two kinds of source is refused rather than resolved by precedence, so a command
  // cannot quietly act on a different tree from the one meant.
  if (embedded && (!t.serverDir.empty() || !t.url.empty() || !t.identity.empty())) {
    return Failure{kUsage,
                   "--data-dir names an offline installation's tree; it cannot be combined "
                   "with --server-dir, --url or --identity"};
  }
  if (embedded) {
    Outcome<std::unique_ptr<CloudDatabase>> db =
        WithKind(CloudDatabase::OpenEmbedded(CloudFileIn(t.dataDir)));
    if (!db) return db.failure();
    tree.db = std::move(db.value());
    return tree;
  }
  Outcome<ServerTarget> server = ResolveServer(t);
  if (!server) return server.failure();
  // Must be read before the server target is moved into ConnectAdmin below.
  tree.bucketPrefix = server.value().bucketPrefix;
  Outcome<std::shared_ptr<NatsConnection>> c =
      ConnectAdmin(std::move(server.value()), tree.timeout);
  if (!c) return c.failure();
  // The Tree and the backend's options each hold a share of the connection, so it lives as long as
  // either needs it.
  tree.connection = c.value();
  NatsCloudOptions options;
  options.connection = tree.connection;
  options.bucketPrefix = tree.bucketPrefix;
  options.readTimeoutMs = static_cast<int>(tree.timeout.count());
  // A backend that cannot start leaves the database without one; it is dropped unused.
  std::optional<Failure> failure;
  // The factory can hand back nothing but a backend pointer, so its error leaves through the
  // captured `failure`. The local variables it captures by reference mean it has to run inside
  // this call, and `failure` is tested straight after.
  tree.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    Result<std::unique_ptr<NatsBackend>> backend =
        NatsBackend::Start(std::move(options), std::move(post));
    if (!backend) {
      failure = Failure{kFailed, backend.error()};
      return std::unique_ptr<CloudBackend>();
    }
    return std::unique_ptr<CloudBackend>(std::move(backend.value()));
  });
  // Tested before the tree is returned, since a database without a backend must not reach a
  // command.
  if (failure) return *failure;
  return tree;
}

/// "3" or "position3" → "position3".
Outcome<std::string> PositionKeyOf(const std::string& text) {
  // The text is first read as a full key. The number reading is tried only when the text does not
  // begin with "position", so a malformed key is reported as such and not given a second
  // interpretation.
  std::optional<PositionKey> key = PositionKey::FromKey(text);
  if (!key && text.rfind("position", 0) != 0) key = PositionKey::FromNumberText(text);
  if (!key) {
    // The text came from the command line, so it is escaped before being echoed in the message.
    return Failure{kUsage, fmt::format("\"{}\" is not a position (a number from 1, such as 3, or a "
                                       "key such as position3)",
                                       EscapeCloudKey(text))};
  }
  return key->key();
}

// Converts the whole list before the caller opens the tree, so one bad position among several
// stops the command with nothing written. Order and duplicates are kept: "3 position3" yields
// position3 twice.
Outcome<std::vector<std::string>> PositionKeysOf(const std::vector<std::string>& positions) {
  std::vector<std::string> keys;
  for (const std::string& p : positions) {
    Outcome<std::string> key = PositionKeyOf(p);
    if (!key) return key.failure();
    keys.push_back(std::move(key.value()));
  }
  return keys;
}

// Builds the reference tickets/KEY/isActive, the one value that Create and SetActive write. The
// key must already have come through PositionKeysOf.
DatabaseReference Switch(Tree& tree, const std::string& key) {
  return tree.db->RootReference().Child("tickets").Child(key).Child("isActive");
}

// Starts a read and drains the tree until it completes. Running out of time and completing with an
// error are separate failures, and both give exit code 1. Callers test the returned value's type
// before looking inside it.
Outcome<CloudValue> ReadOnce(Tree& tree, const CloudPath& path) {
  DataRequest r = tree.db->Reference(path).GetValue();
  if (!tree.Pump([&] { return r.IsCompleted(); })) return Failure{kFailed, "the read timed out"};
  if (r.IsFaulted())
    return Failure{kFailed, "cannot read " + DisplayPath(path) + ": " + r.ErrorMessage()};
  return r.Snapshot().Value();
}

// Turns a write that reports through a callback into a step that waits. The optional tells "no
// answer yet" from an answer, and an answer may itself be an error, which the last line passes on.
Done WriteAndWait(Tree& tree, const DatabaseReference& ref, const CloudValue& value) {
  std::optional<Status> outcome;
  ref.SetValue(value, [&](const Status& s) { outcome = s; });
  if (!tree.Pump([&] { return outcome.has_value(); })) {
    return Failure{kFailed, "the write to " + ref.Path() + " timed out (is the server up?)"};
  }
  return WithKind(*outcome);
}

/// A switch's state as the game's listeners read it.
std::string StateOf(const CloudValue& v) {
  // Null has to be tested before ReadSwitch, so that a missing switch shows as "unset" while a
  // value that cannot be read as a switch shows as "unknown".
  if (v.is_null()) return "unset";
  const std::optional<bool> on = ReadSwitch(v);
  if (!on) return "unknown";
  return *on ? "active" : "inactive";
}

// Positions by number, then any other key.
bool PositionOrder(const std::string& a, const std::string& b) {
  // Comparing by number puts position2 before position10, where comparing the text would reverse
  // them.
  const std::optional<PositionKey> ka = PositionKey::FromKey(a), kb = PositionKey::FromKey(b);
  if (ka && kb) return *ka < *kb;
  // Exactly one of the two is a position here, and that one sorts first. Keeping positions and
  // other keys in two separate groups gives std::sort the consistent ordering it requires.
  if (ka || kb) return ka.has_value();
  return a < b;
}

// --- Commands --------------------------------------------------------------------------------

Done SetUpServer(const std::string& dir, const ServerFolderSettings& settings, std::ostream& out) {
  // Nothing is printed until the folder has been set up, so the instructions below appear only for
  // a folder that is ready.
  if (Done d = WithKind(SetUpServerFolder(dir, settings)); !d) return d;
  // Made absolute so that the printed commands work from whatever directory they are run in.
  const std::filesystem::path abs = std::filesystem::absolute(dir);
  out << "server folder ready: " << abs.string() << "\n";
  // One start line is printed for each configuration file, so a cluster's operator sees a command
  // for every node listed.
  for (const std::filesystem::path& config : NodeConfigsIn(abs, settings)) {
    out << "start it with:  nats-server -c " << config.string() << "\n";
  }
  if (settings.websocketPort != 0) {
    const std::string host =
        settings.websocketHost.empty() ? settings.host : settings.websocketHost;
    out << "browsers connect to " << (settings.tlsCert.empty() ? "ws://" : "wss://") << host << ":"
        << settings.websocketPort << "\n";
  }
  out << "then run:       morvelle-admin init --server-dir " << abs.string() << "\n";
  return {};
}

// A one-time enrolment link's file for a browser installation.
Done ProvisionForEnrolment(const std::string& serverDir, const std::string& dataDir,
                           const std::string& deviceId, const std::string& outFile, bool reload,
                           std::ostream& out) {
  // A browser installation has no data folder to take the identifier or a default file name from,
  // so both must be given.
  if (!dataDir.empty() || deviceId.empty() || outFile.empty()) {
    return Failure{kUsage,
                   "--enrol is for a browser installation: give --device-id ID and --out FILE "
                   "(no --data-dir)"};
  }
  // The settings read here are discarded; the read serves to report a damaged folder as bad input
  // (2) before ProvisionEnrolment could report it as a failed operation (1).
  if (auto s = WithKind(ReadServerFolder(serverDir), kBadInput); !s) return s.failure();
  if (Done d = WithKind(CheckServerRecords(serverDir), kBadInput); !d) return d;
  Outcome<CloudIdentity> enrolment =
      WithKind(ProvisionEnrolment(serverDir, deviceId, outFile), kFailed);
  if (!enrolment) {
    // An error counts as a usage error when the identifier itself is malformed; otherwise it stays
    // a failure of the work. The message is the same, but the exit code changes from 1 to 2.
    if (!IsValidDeviceId(deviceId)) return Failure{kUsage, enrolment.failure().message};
    return enrolment.failure();
  }
  out << "enrolment for device " << EscapeCloudKey(deviceId) << " is in " << outFile
      << " (keep it private until the player's page has opened it; it serves once)\n";
  // By now the enrolment file is written. A reload that fails makes the command exit 1 but does
  // not undo that step.
  if (reload) {
    if (Done d = WithKind(ReloadServer(serverDir)); !d) return d;
    out << "asked the server to reload its configuration\n";
  } else {
    out << "the server takes it on its next reload (nats-server --signal reload, or --reload)\n";
  }
  return {};
}

Done Provision(const std::string& serverDir, const std::string& dataDir,
               const std::string& deviceId, const std::string& outFile, bool reload,
               std::ostream& out) {
  // The two tests are equal when both options are missing or both are given, so this one
  // comparison demands exactly one of them.
  if (dataDir.empty() == deviceId.empty()) {
    return Failure{kUsage, "give either --data-dir (an installation's data folder) or --device-id"};
  }
  std::string id = deviceId;
  std::filesystem::path file = outFile;
  if (!dataDir.empty()) {
    // The identifier comes from the installation's own folder, so the identity provisioned below
    // belongs to the device that will look for it there.
    Outcome<std::string> loaded = WithKind(LoadOrCreateDeviceId(dataDir), kBadInput);
    if (!loaded) return loaded.failure();
    id = loaded.value();
    // The default path sits beside the installation's data; an explicit --out takes precedence.
    if (file.empty()) file = std::filesystem::path(dataDir) / "cloud-identity.json";
  } else if (file.empty()) {
    return Failure{kUsage, "--device-id needs --out FILE for the device's identity"};
  }
  // A server folder whose files cannot be read is bad input (2), like any other bad file.
  if (auto s = WithKind(ReadServerFolder(serverDir), kBadInput); !s) return s.failure();
  if (Done d = WithKind(CheckServerRecords(serverDir), kBadInput); !d) return d;
  // The folder and its records were checked just above with the bad-input kind, so an error from
  // this call is taken as a failure of the work and exits 1.
  Outcome<CloudIdentity> identity = WithKind(ProvisionDevice(serverDir, id, file));
  if (!identity) return identity.failure();
  out << "provisioned device " << EscapeCloudKey(identity.value().name()) << "; its identity is in "
      << file.string() << " (keep it private: it holds the device's secret key)\n";
  if (reload) {
    if (Done d = WithKind(ReloadServer(serverDir)); !d) return d;
    out << "asked the server to reload its configuration\n";
  } else {
    out << "the server takes it on its next reload (nats-server --signal reload, or --reload)\n";
  }
  return {};
}

Done Revoke(const std::string& serverDir, const std::string& deviceId, bool reload,
            std::ostream& out) {
  // Checked before anything is changed, so damaged records end the command with code 2 and no
  // revocation is attempted.
  if (Done d = WithKind(CheckServerRecords(serverDir), kBadInput); !d) return d;
  if (Done d = WithKind(RevokeDevice(serverDir, deviceId)); !d) return d;
  out << "revoked device " << EscapeCloudKey(deviceId) << "\n";
  // The reload's outcome becomes the command's, so the "revoked" line may be printed and the exit
  // code still be 1 when the server could not be asked.
  if (reload) return WithKind(ReloadServer(serverDir));
  return {};
}

Done Devices(const std::string& serverDir, std::ostream& out) {
  // Prints devices that have an identity first, then those whose enrolment is pending, marked as
  // such. The pending list is read after the first part is printed, so an error there can follow
  // partial output.
  if (Done d = WithKind(CheckServerRecords(serverDir), kBadInput); !d) return d;
  Outcome<std::vector<std::string>> ids = WithKind(ProvisionedDevices(serverDir), kBadInput);
  if (!ids) return ids.failure();
  for (const std::string& id : ids.value()) out << EscapeCloudKey(id) << "\n";
  Outcome<std::vector<std::string>> pending = WithKind(PendingEnrolments(serverDir), kBadInput);
  if (!pending) return pending.failure();
  for (const std::string& id : pending.value()) {
    out << EscapeCloudKey(id) << " (enrolment link not yet used)\n";
  }
  return {};
}

Done Init(const Target& t, std::ostream& out) {
  // Answered before the other options are looked at, since the embedded tree has no buckets or
  // rights to prepare.
  if (!t.dataDir.empty()) {
    out << "the embedded tree needs no set-up\n";
    return {};
  }
  Outcome<std::chrono::milliseconds> timeout = Timeout(t);
  if (!timeout) return timeout.failure();
  Outcome<ServerTarget> server = ResolveServer(t);
  if (!server) return server.failure();
  // Copied before the server target is moved into ConnectAdmin; it is needed for creating the
  // buckets and for naming them.
  const std::string prefix = server.value().bucketPrefix;
  // The number of copies comes from the server folder's settings. With --url and --identity alone
  // there is no folder to ask, and one copy is used.
  int replicas = 1;
  if (!t.serverDir.empty()) {
    Outcome<ServerFolderSettings> s = WithKind(ReadServerFolder(t.serverDir), kBadInput);
    if (!s) return s.failure();
    replicas = ReplicasOf(s.value());
  }
  Outcome<std::shared_ptr<NatsConnection>> c =
      ConnectAdmin(std::move(server.value()), timeout.value());
  if (!c) return c.failure();
  if (Done d = WithKind(CreateBuckets(*c.value(), prefix, timeout.value(), replicas)); !d) return d;
  std::string names;
  // Uses the layout's own list of areas, so the printed names follow the layout without a second
  // list to maintain here.
  for (const CloudLayout::Area& area : CloudLayout::Default().areas()) {
    names += (names.empty() ? "" : ", ") + CloudBucketName(prefix, area.name);
  }
  out << "buckets ready: " << names << "\n";
  if (!t.serverDir.empty()) {
    // A folder set up by an older version gets the rights that go with these buckets.
    if (Done d = WithKind(RewriteRights(t.serverDir)); !d) return d;
    // A reload that fails here changes the message and not the exit code: the buckets and the
    // rewritten rights are already in place, and the server can pick the rights up later.
    if (ReloadServer(t.serverDir)) {
      out << "rights brought up to date; the server reloaded them\n";
    } else {
      out << "rights brought up to date; the server takes them on its next reload\n";
    }
  }
  return {};
}

Done Create(const Target& t, const std::vector<std::string>& positions, std::ostream& out) {
  // Positions are checked before connecting, so a typing mistake costs no wait for the server.
  Outcome<std::vector<std::string>> keys = PositionKeysOf(positions);
  if (!keys) return keys.failure();
  Outcome<Tree> tree = OpenTree(t);
  if (!tree) return tree.failure();
  for (const std::string& key : keys.value()) {
    std::optional<CompareAndSetResult> result;
    // Expecting null makes the write apply only where no switch exists, so running the command
    // again cannot reactivate a position that was deactivated. For "3 position3" the first pass
    // creates the position and the second reports it as already there.
    Switch(tree.value(), key).CompareAndSet(nullptr, true, [&](const CompareAndSetResult& r) {
      result = r;
    });
    if (!tree.value().Pump([&] { return result.has_value(); }))
      return Failure{kFailed, "the write timed out"};
    // An error means that the attempt itself failed and ends the command; positions handled
    // earlier in the loop stay created. Not committing without an error is a normal result,
    // reported below with the state found.
    if (result->error) return Failure{kFailed, key + ": " + result->error->message};
    if (result->committed) {
      out << key << ": created, active\n";
    } else {
      out << key << ": exists already (" << StateOf(result->current.Value())
          << "); left as it is\n";
    }
  }
  return {};
}

Done SetActive(const Target& t, const std::vector<std::string>& positions, bool active, bool text,
               std::ostream& out) {
  Outcome<std::vector<std::string>> keys = PositionKeysOf(positions);
  if (!keys) return keys.failure();
  Outcome<Tree> tree = OpenTree(t);
  if (!tree) return tree.failure();
  // Chosen once for the whole command: either a JSON boolean or, with --text, the string "True" or
  // "False".
  const CloudValue value = text ? CloudValue(active ? "True" : "False") : CloudValue(active);
  for (const std::string& key : keys.value()) {
    // The switch is set without looking at its present value, unlike in Create. The first failure
    // ends the loop, so the lines printed so far name exactly the positions whose writes were
    // confirmed.
    if (Done d = WriteAndWait(tree.value(), Switch(tree.value(), key), value); !d) return d;
    out << key << ": " << (active ? "active" : "inactive") << "\n";
  }
  return {};
}

Done List(const Target& t, bool json, std::ostream& out) {
  Outcome<Tree> tree = OpenTree(t);
  if (!tree) return tree.failure();
  Outcome<CloudValue> read = ReadOnce(tree.value(), {"tickets"});
  if (!read) return read.failure();
  const CloudValue& tickets = read.value();
  std::vector<std::string> keys;
  // A tree with no tickets gives a value that is not an object, which leaves the list of keys
  // empty rather than being an error.
  if (tickets.is_object()) {
    for (const auto& [key, v] : tickets.items()) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), PositionOrder);
  for (const std::string& key : keys) {
    // The switch is looked up through ValueInside because the entry under a key may lack one;
    // StateOf then describes whatever came back.
    const CloudValue value = ValueInside(tickets[key], {"isActive"});
    if (json) {
      out << ToJsonText(
                 CloudValue{{"position", key}, {"state", StateOf(value)}, {"isActive", value}})
          << "\n";
    } else {
      // Keys are shown escaped and values as JSON, so no stored text can disturb the terminal.
      out << fmt::format("{:<12} {:<9} {}\n", EscapeCloudKey(key), StateOf(value),
                         ToJsonText(value));
    }
  }
  // Left out with --json, where an empty output already means no positions and a plain sentence
  // would break a reader expecting an object on each line.
  if (keys.empty() && !json) out << "no positions\n";
  return {};
}

// The claim records (who claimed which position, when), oldest first, with the claimant's
// user name where its record has one.
Done Claims(const Target& t, bool json, std::ostream& out) {
  Outcome<Tree> tree = OpenTree(t);
  if (!tree) return tree.failure();
  Outcome<CloudValue> readClaims = ReadOnce(tree.value(), {"claims"});
  if (!readClaims) return readClaims.failure();
  // A second, separate read, so the claims and the user names need not come from the same instant.
  Outcome<CloudValue> readUsers = ReadOnce(tree.value(), {"users"});
  if (!readUsers) return readUsers.failure();
  const CloudValue& claims = readClaims.value();
  const CloudValue& users = readUsers.value();
  std::vector<CloudValue> records;
  if (claims.is_object()) {
    for (const auto& [key, record] : claims.items()) {
      // Entries that are not objects are skipped, because the lookups below need members to
      // search.
      if (record.is_object()) records.push_back(record);
    }
  }
  // Gives an empty string for a member that is missing or not text, so an incomplete record is
  // still sorted and printed instead of raising an error.
  const auto text = [](const CloudValue& r, const char* member) {
    const auto it = r.find(member);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Compares the times as text, which matches their order in time as long as they are written in
  // one fixed-width form: "09:15" comes before "10:02". Records without a time sort first, and
  // equal times may come in any order.
  std::sort(records.begin(), records.end(), [&](const CloudValue& a, const CloudValue& b) {
    return text(a, "at") < text(b, "at");
  });
  for (const CloudValue& r : records) {
    const std::string device = text(r, "device");
    // The user is tested for first because a const JSON value must not be indexed by a key it
    // lacks. Without a user record the name stays null.
    const CloudValue username = users.is_object() && users.contains(device)
                                    ? ValueInside(users[device], {"username"})
                                    : CloudValue();
    if (json) {
      CloudValue line = r;
      // Set on a copy of the record, and set even when the name is null, so every JSON line has a
      // "username" member.
      line["username"] = username;
      out << ToJsonText(line) << "\n";
    } else {
      // Shown escaped, so no stored text can disturb the terminal; the time as written (its
      // colons are no danger) unless it holds what is not printable.
      out << fmt::format("{}  {:<12} device {}  username {}\n", PrintableKey(text(r, "at")),
                         EscapeCloudKey(text(r, "position")), EscapeCloudKey(device),
                         ToJsonText(username));
    }
  }
  if (records.empty() && !json) out << "no claims\n";
  return {};
}

// Serves claims until stopped (or for `seconds`), as the administrator of a server folder.
Done ServeClaims(const Target& t, double seconds, const std::atomic<bool>* stop,
                 std::ostream& out) {
  // The folder is required even if --url and --identity are given, because both services below are
  // handed its path.
  if (t.serverDir.empty()) {
    return Failure{kUsage, "serve-claims needs --server-dir (its devices and its administrator)"};
  }
  Outcome<std::chrono::milliseconds> timeout = Timeout(t);
  if (!timeout) return timeout.failure();
  Outcome<ServerTarget> server = ResolveServer(t);
  if (!server) return server.failure();
  const std::string prefix = server.value().bucketPrefix;
  // Starts the connection without waiting for it to come online, unlike ConnectAdmin, so this
  // command can be started before the server is up.
  Outcome<std::shared_ptr<NatsConnection>> started = WithKind(
      NatsConnection::Start(NatsEndpoint{server.value().url, std::move(server.value().identity),
                                         static_cast<int>(timeout.value().count())}));
  if (!started) return started.failure();
  const std::shared_ptr<NatsConnection> connection = started.value();
  Outcome<std::unique_ptr<ClaimService>> service =
      WithKind(ClaimService::Start(ClaimServiceOptions{connection, prefix, t.serverDir}));
  if (!service) return service.failure();
  // Enrolment links are served beside the claims, by the same administrator.
  Outcome<std::unique_ptr<EnrolmentService>> enrolments = WithKind(
      EnrolmentService::Start(EnrolmentServiceOptions{connection, prefix, t.serverDir, nullptr}));
  if (!enrolments) return enrolments.failure();
  // Zero or a negative number of seconds means no time limit, expressed as the latest time the
  // clock can hold.
  const auto end =
      seconds > 0 ? Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))
                  : Clock::time_point::max();
  bool announced = false;
  // The stop flag is optional and may be null. It is looked at about every 20 ms, which bounds how
  // long a request to stop goes unnoticed.
  while (Clock::now() < end && !(stop && stop->load())) {
    connection->FlushLog();
    // Announced once, when the claim service first reports that it is serving, which can be well
    // after Start returned. The endl flushes the line, so a process waiting for it on a pipe sees
    // it at once.
    if (!announced && service.value()->Serving()) {
      out << "serving claims" << std::endl;
      announced = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The services are stopped in the reverse order of their start while the connection still
  // exists. The flush after them passes on what was logged during the shutdown.
  enrolments.value().reset();
  service.value().reset();
  connection->FlushLog();
  return {};
}

// Flattens an area's value to its documents' paths.
void Flatten(const CloudValue& v, const std::string& path, size_t depth,
             std::map<std::string, std::string>& into) {
  // Adding no entry for null is what lets Watch see a deleted document as a path that has
  // disappeared.
  if (v.is_null()) return;  // nothing there
  // `depth` counts the levels still to descend. At zero, or at a plain value found earlier, the
  // whole value becomes one document. With depth 1, "tickets" holding position3 with its isActive
  // gives a single entry, tickets/position3, whose text is that object's JSON.
  if (depth == 0 || !v.is_object()) {
    into[path] = ToJsonText(v);
    return;
  }
  for (const auto& [key, child] : v.items())
    Flatten(child, path + "/" + EscapeCloudKey(key), depth - 1, into);
}

Done Watch(const Target& t, double seconds, const std::atomic<bool>* stop, std::ostream& out,
           std::ostream& err) {
  Outcome<Tree> opened = OpenTree(t);
  if (!opened) return opened.failure();
  Tree& tree = opened.value();
  std::optional<std::string> failure;
  // For each area, the text last printed for each document path; the callbacks compare every new
  // event against it.
  std::map<std::string, std::map<std::string, std::string>> shown;
  for (const CloudLayout::Area& area : CloudLayout::Default().areas()) {
    const std::string name = area.name;
    // The area's own name is the first level of a document's path, so one level is taken off: a
    // documentDepth of 2 leaves one level of keys below the area. The value must be at least 1, as
    // the subtraction is unsigned.
    const size_t depth = area.documentDepth - 1;
    // `name` and `depth` are captured by copy because they end with each turn of the loop, while
    // the callback runs later. The rest is captured by reference and lives until Watch returns.
    tree.db->RootReference().Child(name).AddValueChanged(
        [&, name, depth](const ValueChangedEvent& e) {
          if (e.error) {
            // A callback cannot end the command itself, so it leaves the error here for the loop
            // below to find.
            failure = name + ": " + e.error->message;
            return;
          }
          // An event carries the area's whole value and not the change, so the changes are found
          // by comparing two flattened maps. If position3 has new text and position4 is gone, this
          // prints position3 with its new value and then position4 as removed. On the first event
          // the old map is empty, so every document is printed.
          std::map<std::string, std::string> now;
          Flatten(e.snapshot.Value(), name, depth, now);
          std::map<std::string, std::string>& before = shown[name];
          for (const auto& [path, value] : now) {
            const auto it = before.find(path);
            if (it == before.end() || it->second != value) out << path << " " << value << "\n";
          }
          for (const auto& [path, value] : before) {
            if (now.count(path) == 0) out << path << " (removed)\n";
          }
          // Has to follow both loops, which need the old and the new map side by side.
          before = std::move(now);
          out.flush();
        });
  }
  const auto end =
      seconds > 0 ? Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))
                  : Clock::time_point::max();
  CloudConnection last = tree.db->Connection();
  while (!failure && Clock::now() < end && !(stop && stop->load())) {
    // Lets the area callbacks deliver their events between the checks of the loop condition.
    tree.db->Drain();
    const CloudConnection now = tree.db->Connection();
    // Reports only the steps into and out of Offline; a change between two other states passes
    // without a message. These notes go to the error stream, so the output holds nothing but
    // changes to the tree.
    if (now != last && (now == CloudConnection::Offline || last == CloudConnection::Offline)) {
      err << (now == CloudConnection::Offline ? "(connection lost; waiting)\n"
                                              : "(connected again)\n");
    }
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reaching the time limit or being asked to stop is the normal end and gives success; a failed
  // listener is the one error after the tree has opened.
  if (failure) return Failure{kFailed, "cannot watch " + *failure};
  return {};
}

Done StrayKeys(const Target& t, bool remove, std::ostream& out) {
  if (!t.dataDir.empty()) {
    return Failure{kUsage, "stray keys are a server's; give --server-dir or --url and --identity"};
  }
  Outcome<AdminLink> link = ConnectToServer(t);
  if (!link) return link.failure();
  NatsConnection& c = *link.value().connection;
  Outcome<std::vector<StrayKey>> keys =
      WithKind(FindStrayKeys(c, link.value().bucketPrefix, link.value().timeout));
  if (!keys) return keys.failure();
  for (const StrayKey& k : keys.value()) {
    if (remove) {
      // Each key is deleted before its line is printed, so a line marked "(deleted)" stands for a
      // deletion that succeeded. The first failure stops the command and leaves the remaining keys
      // in place.
      if (Done d = WithKind(DeleteStrayKey(c, k)); !d) return d;
    }
    out << k.bucket << " " << PrintableKey(k.key) << (remove ? " (deleted)" : "") << "\n";
  }
  if (keys.value().empty()) out << "no stray keys\n";
  return {};
}

Done Push(const Target& t, const std::string& device, bool all, PushMessage message,
          std::ostream& out) {
  if (!t.dataDir.empty())
    return Failure{kUsage, "push messages go through the server, not --data-dir"};
  // Demands exactly one of the two. With neither, both sides are true; with both, both sides are
  // false; either way they are equal and the command is refused. With --device alone, false is
  // compared with true and the command goes on.
  if (device.empty() == !all) return Failure{kUsage, "give either --device ID or --all"};
  Outcome<AdminLink> link = ConnectToServer(t);
  if (!link) return link.failure();
  const AdminLink& l = link.value();
  // With --all the device string is empty, so an empty device is what addresses the message to
  // everyone.
  if (Done d = WithKind(SendPushMessage(*l.connection, l.bucketPrefix, device, message, l.timeout));
      !d)
    return d;
  out << "sent to " << (all ? std::string("every device") : "device " + EscapeCloudKey(device))
      << "\n";
  return {};
}

// Gives a command the options that say where the tree is. All such commands write into the same
// Target, which works because one command is run per call; the Target must outlive the parse, as
// the parser keeps references to its fields.
void AddTarget(CLI::App* cmd, Target& t) {
  cmd->add_option("--server-dir", t.serverDir,
                  "The server folder (its address and administrator identity)")
      ->type_name("DIR");
  cmd->add_option("--url", t.url, "The server's address, nats://HOST:PORT")->type_name("URL");
  cmd->add_option("--identity", t.identity, "The administrator's identity file")->type_name("FILE");
  cmd->add_option("--bucket-prefix", t.bucketPrefix,
                  "Buckets are PREFIX_users, PREFIX_tickets (default morvelle)")
      ->type_name("PREFIX");
  cmd->add_option("--data-dir", t.dataDir,
                  "An offline installation's data folder (its embedded tree)")
      ->type_name("DIR");
  cmd->add_option("--timeout", t.timeoutSeconds, "Seconds to wait for the server (default 5)")
      ->type_name("S");
}

}  // namespace

int RunAdminCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>* stop) {
  CLI::App app{"Operators' command for the Morvelle cloud: the server, devices, ticket positions.",
               "morvelle-admin"};
  // Exactly one subcommand must be named. The sharing of variables between commands and the
  // if-chain after the parse both rely on this.
  app.require_subcommand(1);
  Target target;

  // An option that is not given leaves its field untouched, so the defaults in force are those of
  // ServerFolderSettings itself.
  ServerFolderSettings serverSettings;
  std::string dir;
  CLI::App* setup =
      app.add_subcommand("setup-server", "Make a server folder with an administrator identity");
  setup->add_option("--dir", dir, "The folder to make")->required()->type_name("DIR");
  setup->add_option("--host", serverSettings.host, "Address to listen on (default 127.0.0.1)");
  setup->add_option("--port", serverSettings.port,
                    "Port to listen on (default 4222; a cluster's nodes take the next ones too)");
  setup->add_option("--cluster", serverSettings.nodes,
                    "A JetStream cluster of this many nodes on this host (3 to 9), every bucket "
                    "kept on three of them");
  setup->add_option(
      "--route-port", serverSettings.routePort,
      "A cluster's first route port (default 6222; the next nodes take the next ones)");
  setup->add_option("--bucket-prefix", serverSettings.bucketPrefix,
                    "Bucket prefix (default morvelle)");
  setup->add_option("--websocket-port", serverSettings.websocketPort,
                    "A WebSocket listener for the game in a browser on this port (a cluster's "
                    "nodes take the next ones too)");
  setup->add_option("--websocket-host", serverSettings.websocketHost,
                    "Address the WebSocket listener listens on (default: --host)");
  setup
      ->add_option("--tls-cert", serverSettings.tlsCert,
                   "The WebSocket listener's certificate (PEM); without it the listener is "
                   "plain and only allowed on loopback")
      ->type_name("FILE");
  setup->add_option("--tls-key", serverSettings.tlsKey, "The certificate's key (PEM)")
      ->type_name("FILE");
  setup
      ->add_option("--allowed-origin", serverSettings.allowedOrigins,
                   "A page origin allowed to connect over WebSocket, https://HOST[:PORT] "
                   "(repeatable; default with TLS: the listener's own origin only)")
      ->type_name("ORIGIN");

  // Shared by provision-device, revoke-device and devices, each of which binds the ones it needs.
  std::string serverDir, dataDir, deviceId, outFile;
  bool reload = false;
  CLI::App* provision =
      app.add_subcommand("provision-device", "Give a device its identity and rights");
  provision->add_option("--server-dir", serverDir, "The server folder")
      ->required()
      ->type_name("DIR");
  provision
      ->add_option("--data-dir", dataDir,
                   "The installation's data folder (its identity goes there)")
      ->type_name("DIR");
  provision->add_option("--device-id", deviceId,
                        "The device identifier, when not given by --data-dir");
  provision->add_option("--out", outFile, "Where to write the device's identity file")
      ->type_name("FILE");
  provision->add_flag("--reload", reload, "Ask the running server to reload its configuration");
  bool enrol = false;
  provision->add_flag("--enrol", enrol,
                      "For a browser: write a one-time enrolment link's file instead (with "
                      "--device-id and --out); the page makes its own key with it, once");

  CLI::App* revoke = app.add_subcommand("revoke-device", "Take a device's rights away");
  revoke->add_option("--server-dir", serverDir, "The server folder")->required()->type_name("DIR");
  revoke->add_option("--device-id", deviceId, "The device identifier")->required();
  revoke->add_flag("--reload", reload, "Ask the running server to reload its configuration");

  CLI::App* devices = app.add_subcommand("devices", "List the provisioned devices");
  devices->add_option("--server-dir", serverDir, "The server folder")->required()->type_name("DIR");

  CLI::App* init = app.add_subcommand("init", "Create the buckets");
  AddTarget(init, target);

  std::vector<std::string> positions;
  bool text = false;
  CLI::App* create = app.add_subcommand("create", "Create positions, active");
  create->add_option("positions", positions, "Position numbers or keys")->required();
  AddTarget(create, target);
  CLI::App* activate = app.add_subcommand("activate", "Set positions active");
  CLI::App* deactivate = app.add_subcommand("deactivate", "Set positions inactive");
  for (CLI::App* cmd : {activate, deactivate}) {
    cmd->add_option("positions", positions, "Position numbers or keys")->required();
    cmd->add_flag("--text", text, "Write \"True\"/\"False\" rather than JSON booleans");
    AddTarget(cmd, target);
  }
  bool json = false;
  CLI::App* list = app.add_subcommand("list", "Every position and its state");
  CLI::App* claims = app.add_subcommand("claims", "Every device that claimed a ticket");
  for (CLI::App* cmd : {list, claims}) {
    cmd->add_flag("--json", json, "One JSON object per line");
    AddTarget(cmd, target);
  }
  // Shared by watch and serve-claims; zero, the value when --seconds is absent, means no time
  // limit in both.
  double seconds = 0;
  CLI::App* watch = app.add_subcommand("watch", "Print every change until stopped");
  watch->add_option("--seconds", seconds, "Stop after this long (default: until interrupted)");
  AddTarget(watch, target);

  CLI::App* serve = app.add_subcommand(
      "serve-claims", "Run the claim and enrolment services (until stopped, or --seconds)");
  serve->add_option("--seconds", seconds, "Stop after this long (default: until interrupted)");
  AddTarget(serve, target);

  std::string device;
  bool all = false;
  PushMessage message;
  CLI::App* push = app.add_subcommand("push", "Send a push message");
  push->add_option("--device", device, "The device identifier");
  push->add_flag("--all", all, "Every device");
  push->add_option("--from", message.from, "The sender shown to the device")->required();
  push->add_option("--title", message.title, "The notification's title");
  push->add_option("--body", message.body, "The notification's body");
  AddTarget(push, target);

  bool deleteStray = false;
  CLI::App* stray = app.add_subcommand(
      "stray-keys",
      "Keys of the buckets that are no part of the tree (the other commands skip them)");
  stray->add_flag("--delete", deleteStray, "Delete them");
  AddTarget(stray, target);

  // The parser takes the first entry as the program's name and skips it, while `args` starts with
  // the first real argument. The pointers stay valid because `args` outlives the parse.
  std::vector<const char*> argv{"morvelle-admin"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // The parser also reports a request for help by throwing, with exit code 0, so that case
    // prints to the normal output and counts as success.
    if (e.get_exit_code() == 0) {
      out << app.help();
      return kOk;
    }
    err << "morvelle-admin: " << e.what() << "\nRun 'morvelle-admin --help' for the commands.\n";
    // Returns before the log sink is added, so there is nothing to remove on this path.
    return ExitCodeOf(kUsage);
  }

  // Lines the platform logs go to standard error, under the command's name.
  const int sink = Log::AddSink([&err](const LogEntry& e) {
    if (e.level >= LogLevel::Warning) err << "morvelle-admin: " << e.text << "\n";
  });
  // Starts as a success and is replaced by the outcome of the one command that was parsed.
  Done done;
  if (setup->parsed()) {
    done = SetUpServer(dir, serverSettings, out);
  } else if (provision->parsed()) {
    done = enrol ? ProvisionForEnrolment(serverDir, dataDir, deviceId, outFile, reload, out)
                 : Provision(serverDir, dataDir, deviceId, outFile, reload, out);
  } else if (revoke->parsed()) {
    done = Revoke(serverDir, deviceId, reload, out);
  } else if (devices->parsed()) {
    done = Devices(serverDir, out);
  } else if (init->parsed()) {
    done = Init(target, out);
  } else if (create->parsed()) {
    done = Create(target, positions, out);
  } else if (activate->parsed() || deactivate->parsed()) {
    // One function serves both commands; whether "activate" was the one parsed is itself the value
    // to write.
    done = SetActive(target, positions, activate->parsed(), text, out);
  } else if (list->parsed()) {
    done = List(target, json, out);
  } else if (claims->parsed()) {
    done = Claims(target, json, out);
  } else if (watch->parsed()) {
    done = Watch(target, seconds, stop, out, err);
  } else if (serve->parsed()) {
    done = ServeClaims(target, seconds, stop, out);
  } else if (push->parsed()) {
    done = Push(target, device, all, message, out);
  } else if (stray->parsed()) {
    done = StrayKeys(target, deleteStray, out);
  }
  int code = kOk;
  if (!done) {
    // The single place where a command's failure is printed, which is why the steps return
    // messages without printing them.
    err << "morvelle-admin: " << done.failure().message << "\n";
    code = ExitCodeOf(done.failure().kind);
  }
  // Reached after success and failure alike, since commands report errors by returning them and
  // the chain above has no early return.
  Log::RemoveSink(sink);
  return code;
}

}  // namespace morvelle
