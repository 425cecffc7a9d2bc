/*
 * Puts together the cloud tree, claims and push messaging that the settings and the build's flags
 * ask for, and makes them the process-wide instances. StartCloudServices opens at most one network
 * client, then builds the parts on it or takes their local counterparts; WebSocket addresses go
 * through startOverWire. Errors come back as text, before anything is installed. The CloudServices
 * object owns the parts and takes them down in its destructor. AttachCloudToFrameLoop has the
 * engine drain all three from an input hook.
 */
#include "platform/cloud_services.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/cloud_settings.h"
#include "platform/clouddb/embedded_backend.h"
#include "platform/core/engine.h"
#include "platform/device/device_id.h"
#ifdef MORVELLE_WIRE
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_client.h"
#include "platform/messaging/wire_messaging.h"
#endif
#ifdef MORVELLE_NO_NATS
#ifdef MORVELLE_WIRE
#include "platform/clouddb/wire_crypto.h"
#include "platform/clouddb/wire_identity.h"
#endif
#else
#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_client.h"
#include "platform/messaging/nats_messaging.h"
#include "platform/messaging/wire_messaging.h"
#endif

namespace morvelle {

// Also runs when StartCloudServices gives up halfway, so members may still be null. Claims and
// messaging are destroyed before the database; connection_ and wire_ are not reset here, so they
// are still there while the three that use them shut down.
CloudServices::~CloudServices() {
#ifndef MORVELLE_NO_NATS
  // Writes made just before quitting get a moment to go out while the server is there; what
  // is still pending then stays in the outbox for the next start.
  if (connection_ && database_) {
    // One second at most for the whole wait; it ends sooner when nothing is pending or the
    // connection is no longer online. steady_clock keeps a change of the wall clock from
    // stretching it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (database_->PendingWrites() > 0 && connection_->State() == CloudConnection::Online &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Requests in flight fail at once rather than waiting out their time-out.
  if (connection_) connection_->Close();
#endif
  Claims::Uninstall(claims_.get());
  claims_.reset();
  messaging_.reset();
  database_.reset();
  Device::InstallUniqueIdentifier("");
}

namespace {

// The outbox a networked tree keeps in the data folder, so writes made offline survive a
// restart; none without a data folder.
Result<std::unique_ptr<CloudFile>> OpenOutbox(const std::optional<std::filesystem::path>& dataDir) {
  // A null file is a success here and means no outbox. The path is the same one LocalTree opens; a
  // run uses one or the other, depending on the backend setting.
  if (!dataDir) return std::unique_ptr<CloudFile>();
  Result<std::unique_ptr<CloudFile>> outbox = CloudFile::Open(CloudFileIn(*dataDir));
  if (!outbox) return Error{"cannot open the cloud outbox: " + outbox.error()};
  return outbox;
}

// The tree over the networked backend that `start` makes from the tree's post function
// (`start` returns a Result holding the backend).
template <typename Start>
Result<std::unique_ptr<CloudDatabase>> NetworkedTree(Start start) {
  // WithBackend wants a backend back from its callback even when start fails. The callback then
  // hands over an in-memory one and keeps the message in error, which is checked right afterwards,
  // so the makeshift tree is dropped before a caller sees it.
  std::string error;
  std::unique_ptr<CloudDatabase> db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    auto b = start(std::move(post));
    if (!b) {
      error = b.error();
      return std::unique_ptr<CloudBackend>(EmbeddedBackend::InMemory([](auto) {}));
    }
    return std::unique_ptr<CloudBackend>(std::move(b.value()));
  });
  if (!error.empty()) return Error{"cannot start the cloud tree: " + error};
  return db;
}

// The tree without the network: kept in the data folder, or in memory without one.
Result<std::unique_ptr<CloudDatabase>> LocalTree(
    const std::optional<std::filesystem::path>& dataDir) {
  if (!dataDir) return CloudDatabase::InMemory();
  Result<std::unique_ptr<CloudDatabase>> db = CloudDatabase::OpenEmbedded(CloudFileIn(*dataDir));
  if (!db) return Error{"cannot open the cloud tree: " + db.error()};
  return db;
}

}  // namespace

#ifndef MORVELLE_NO_NATS
namespace {

bool IsWebSocketUrl(std::string_view url) {
  return url.starts_with("ws://") || url.starts_with("wss://");
}

// Signs in with the identity's key, and checks signatures with the crypto library.
WireEndpoint NativeWireEndpoint(const std::string& url, const CloudIdentity& identity,
                                int requestTimeoutMs) {
  WireEndpoint e;
  e.url = url;
  e.publicKey = identity.publicKey();
  e.inboxPrefix = identity.InboxPrefix();
  e.requestTimeoutMs = requestTimeoutMs;
  // The identity is captured by copy because the endpoint, and sign with it, outlives this call.
  // Here done is called before sign returns, whereas the browser's sign functions pass it on to
  // the signing call.
  e.sign = [identity](std::string nonce,
                      std::function<void(Result<std::vector<unsigned char>>)> done) {
    done(identity.Sign(nonce));
  };
  return e;
}

void NativeVerify(std::string publicKey, std::string data, std::vector<unsigned char> signature,
                  std::function<void(bool)> done) {
  done(VerifySignature(publicKey, data, signature));
}

}  // namespace
#endif

Result<std::unique_ptr<CloudServices>> StartCloudServices(
    const nlohmann::json& settingsJson, const std::filesystem::path& settingsDir,
    const std::optional<std::filesystem::path>& dataDir) {
  // What the game reaches through the process-wide instances.
  const auto install = [](CloudServices& s) {
    // Install is given bare pointers while s keeps the ownership, so s has to outlive their use.
    // Claims exist just with a networked tree, hence the test.
    Device::InstallUniqueIdentifier(s.deviceId_);
    CloudDatabase::Install(s.database_.get());
    Messaging::Install(s.messaging_.get());
    if (s.claims_) Claims::Install(s.claims_.get());
  };
#ifdef MORVELLE_WIRE
  // Over WebSocket the tree, claims and push share the protocol client of our own.
  const auto startOverWire =
      [&install](std::unique_ptr<CloudServices> services, const CloudSettings& settings,
                 std::vector<std::string> trustedSenders, WireVerifier verify,
                 const std::optional<std::filesystem::path>& dataDir)
      -> Result<std::unique_ptr<CloudServices>> {
    // Stays valid while services is moved about: moving a unique_ptr leaves the object it points
    // to in place.
    WireClient& client = *services->wire_;
    // Tree and messaging are chosen apart. If just one of them is set to nats, the client is still
    // started and only that half uses it; a local tree then comes without claims.
    if (settings.backend == CloudSettings::Backend::Nats) {
      WireCloudOptions options;
      options.client = &client;
      options.bucketPrefix = settings.bucketPrefix;
      options.readTimeoutMs = settings.readTimeoutMs;
      Result<std::unique_ptr<CloudFile>> outbox = OpenOutbox(dataDir);
      if (!outbox) return Error{outbox.error()};
      options.outbox = std::move(outbox.value());
      Result<std::unique_ptr<CloudDatabase>> db = NetworkedTree([&](CloudBackend::Post post) {
        return WireBackend::Start(std::move(options), std::move(post));
      });
      if (!db) return Error{db.error()};
      services->database_ = std::move(db.value());
      services->claims_ = StartWireClaimChannel(client, settings.bucketPrefix, services->deviceId_);
    } else {
      Result<std::unique_ptr<CloudDatabase>> db = LocalTree(dataDir);
      if (!db) return Error{db.error()};
      services->database_ = std::move(db.value());
    }
    if (settings.messaging == CloudSettings::Backend::Nats) {
      services->messaging_ = StartWireMessaging(client, settings.bucketPrefix, services->deviceId_,
                                                std::move(trustedSenders), std::move(verify));
    } else {
      services->messaging_ = Messaging::Simulated("simulated-" + services->deviceId_);
    }
    install(*services);
    return services;
  };
#endif
  Result<CloudSettings> parsed = ParseCloudSettings(settingsJson, settingsDir);
  if (!parsed) return Error{"settings: " + parsed.error()};
  const CloudSettings& settings = parsed.value();
  std::unique_ptr<CloudServices> services(new CloudServices());

  if (dataDir) {
    // Read before any identity, so that the branches below can compare the two. Without a data
    // folder the id stays empty here and is taken from the identity, or else made after the
    // branches.
    Result<std::string> id = LoadOrCreateDeviceId(*dataDir);
    if (!id) return Error{"cannot read the device identifier: " + id.error()};
    services->deviceId_ = id.value();
  }

  const bool nats = settings.backend == CloudSettings::Backend::Nats ||
                    settings.messaging == CloudSettings::Backend::Nats;
#ifdef MORVELLE_NO_NATS
#ifdef MORVELLE_WIRE
  if (nats) {
    // In the browser: over its WebSocket, signed in with the identity kept in the data folder
    // (the browser's storage) by the browser's own Ed25519.
    if (!settings.url.starts_with("ws://") && !settings.url.starts_with("wss://")) {
      return Error{"settings: cloud.url: in a browser the server is reached at ws:// or wss://"};
    }
    // An explicit credentials path goes before the data folder's own file; with neither there is
    // no identity to sign in with.
    std::filesystem::path file;
    if (settings.credentials) {
      file = *settings.credentials;
    } else if (dataDir) {
      file = *dataDir / "cloud-identity.json";
    } else {
      return Error{
          "settings: cloud.credentials: the nats backend needs this installation's identity"};
    }
    Result<WireIdentity> identity = LoadWireIdentity(file);
    if (!identity) return Error{"cannot use the cloud identity: " + identity.error()};
    if (!identity.value().device) {
      return Error{"cannot use the cloud identity: " + file.string() +
                   " is an administrator's, not a device's"};
    }
    // The claim channel is started with deviceId_ while sign-in uses the identity, so both have to
    // name the same device. An empty id takes over the identity's name; with "a" in the data
    // folder and "b" in the identity the start is refused.
    if (services->deviceId_.empty()) {
      services->deviceId_ = identity.value().name;
    } else if (identity.value().name != services->deviceId_) {
      return Error{"cannot use the cloud identity: " + file.string() +
                   " was made for another device (provision this installation again)"};
    }
    // Held by shared_ptr so that copies of the sign function share one seed, which lives as long
    // as the last of them.
    auto seed = std::make_shared<std::array<uint8_t, 32>>(identity.value().seed);
    WireEndpoint e;
    e.url = settings.url;
    e.publicKey = identity.value().publicKey;
    e.inboxPrefix = identity.value().inboxPrefix;
    e.requestTimeoutMs = settings.requestTimeoutMs;
    if (identity.value().keptByBrowser) {
      // Enrolled by the page: its key never leaves the browser's key store.
      e.sign = [publicKey = identity.value().publicKey](
                   std::string nonce,
                   std::function<void(Result<std::vector<unsigned char>>)> done) {
        BrowserSignWithKeptKey(publicKey, std::move(nonce), std::move(done));
      };
    } else {
      e.sign = [seed](std::string nonce,
                      std::function<void(Result<std::vector<unsigned char>>)> done) {
        BrowserSign(*seed, std::move(nonce), std::move(done));
      };
    }
    Result<std::unique_ptr<WireClient>> wire = WireClient::Start(std::move(e));
    if (!wire) return Error{wire.error()};
    // Has to be set before startOverWire, which takes the client from services->wire_.
    services->wire_ = std::move(wire.value());
    return startOverWire(std::move(services), settings, identity.value().trustedSenders,
                         &BrowserVerify, dataDir);
  }
#else
  // Reached in a build with neither client: either nats setting ends the start here, and embedded
  // settings go on below.
  if (nats)
    return Error{"settings: cloud.backend: this build has no nats backend (use \"embedded\")"};
#endif
#else
  if (nats) {
    std::filesystem::path file;
    if (settings.credentials) {
      file = *settings.credentials;
    } else if (dataDir) {
      file = *dataDir / "cloud-identity.json";
    } else {
      return Error{
          "settings: cloud.credentials: the nats backend needs this installation's "
          "identity file"};
    }
    Result<CloudIdentity> identity = CloudIdentity::Load(file);
    if (!identity) return Error{"cannot use the cloud identity: " + identity.error()};
    if (identity.value().role() != IdentityRole::Device) {
      return Error{"cannot use the cloud identity: " + file.string() +
                   (identity.value().role() == IdentityRole::Admin
                        ? " is an administrator's, not a device's"
                        : " is an enrolment link's, which only a browser page opens")};
    }
    if (services->deviceId_.empty()) {
      services->deviceId_ = identity.value().name();
    } else if (identity.value().name() != services->deviceId_) {
      return Error{"cannot use the cloud identity: " + file.string() +
                   " was made for another device (provision this installation's data folder)"};
    }
    // Tested before the endpoint below moves identity away: this route copies it into the sign
    // function and still reads trustedSenders from it afterwards.
    if (IsWebSocketUrl(settings.url)) {
      // The protocol client of our own (the C client speaks no WebSocket).
      Result<std::unique_ptr<WireClient>> wire = WireClient::Start(
          NativeWireEndpoint(settings.url, identity.value(), settings.requestTimeoutMs));
      if (!wire) return Error{wire.error()};
      services->wire_ = std::move(wire.value());
      return startOverWire(std::move(services), settings, identity.value().trustedSenders(),
                           &NativeVerify, dataDir);
    }
    NatsEndpoint endpoint{settings.url, std::move(identity.value()), settings.requestTimeoutMs};
    Result<std::shared_ptr<NatsConnection>> connection = NatsConnection::Start(std::move(endpoint));
    if (!connection) return Error{connection.error()};
    services->connection_ = std::move(connection.value());
  }
#endif
  // Still empty when there is neither a data folder nor a network identity. It has to be filled
  // before messaging is built, since the simulated one is made from it: id "7f" gives
  // "simulated-7f".
  if (services->deviceId_.empty()) services->deviceId_ = MakeDeviceId();

#ifndef MORVELLE_NO_NATS
  if (settings.backend == CloudSettings::Backend::Nats) {
    NatsCloudOptions options;
    options.connection = services->connection_;
    options.bucketPrefix = settings.bucketPrefix;
    options.readTimeoutMs = settings.readTimeoutMs;
    Result<std::unique_ptr<CloudFile>> outbox = OpenOutbox(dataDir);
    if (!outbox) return Error{outbox.error()};
    options.outbox = std::move(outbox.value());
    Result<std::unique_ptr<CloudDatabase>> db = NetworkedTree([&](CloudBackend::Post post) {
      return NatsBackend::Start(std::move(options), std::move(post));
    });
    if (!db) return Error{db.error()};
    services->database_ = std::move(db.value());
    services->claims_ =
        StartNatsClaimChannel(services->connection_, settings.bucketPrefix, services->deviceId_);
  } else
#endif
  {
    // With MORVELLE_NO_NATS the if above is compiled out and this block always runs. By then a
    // nats setting has already left the function, either with services over WebSocket or with an
    // error.
    Result<std::unique_ptr<CloudDatabase>> db = LocalTree(dataDir);
    if (!db) return Error{db.error()};
    services->database_ = std::move(db.value());
  }

#ifndef MORVELLE_NO_NATS
  if (settings.messaging == CloudSettings::Backend::Nats) {
    services->messaging_ = StartNatsMessaging(services->connection_, settings.bucketPrefix);
  } else
#endif
  {
    services->messaging_ = Messaging::Simulated("simulated-" + services->deviceId_);
  }

  // Comes last, when no step is left that can fail, so a failed start does not leave a half-built
  // tree installed.
  install(*services);
  return services;
}

void AttachCloudToFrameLoop(Engine& engine) {
  // The hook captures nothing and looks the instances up on each run, so it holds no pointer into
  // a CloudServices object and works with whichever is installed at that time.
  engine.AddInputHook([] {
    CloudDatabase::DefaultInstance().Drain();
    Claims::Drain();
    Messaging::Default().Drain();
  });
}

}  // namespace morvelle
