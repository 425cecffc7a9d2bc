// WebCrypto's Ed25519, called from C++: each call gets an id, the browser's promise ends by
// calling morvelle_crypto_done with it, and the answer goes to the waiting callback. The
// secret key crosses into JavaScript only as the bytes of a key that cannot be exported.
#include <emscripten/emscripten.h>

#include <map>

#include "platform/clouddb/wire_crypto.h"
#include "platform/clouddb/wire_identity.h"

namespace morvelle {
namespace {

// One call in flight. The entry points fill either `signed_` or `verified`, and
// morvelle_crypto_done tells the two kinds of call apart by which one is set. `out` has its 64
// bytes (the size of an Ed25519 signature) from the start, because JavaScript writes the signature
// through a raw pointer before it reports success.
struct Pending {
  std::vector<unsigned char> out = std::vector<unsigned char>(64);
  std::function<void(Result<std::vector<unsigned char>>)> signed_;
  std::function<void(bool)> verified;
  bool keptKey = false;
};

// The nodes of a std::map stay where they are when others are added or erased, so a `Pending` and
// its `out` buffer keep their address while several calls overlap.
std::map<int, Pending>& Calls() {
  static std::map<int, Pending> calls;
  return calls;
}

// The first id is 1, and each call gets a new one, so an answer that comes after its call has
// ended finds no entry instead of reaching another call's callback.
int NextId() {
  static int id = 0;
  return ++id;
}

// clang-format off
EM_JS(void, morvelle_webcrypto_sign, (int id, const uint8_t* seed, const char* data, int size,
                                      uint8_t* out), {
  const pkcs8 = new Uint8Array(48);
  pkcs8.set([0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22,
             0x04, 0x20]);
  pkcs8.set(HEAPU8.subarray(seed, seed + 32), 16);
  const message = HEAPU8.slice(data, data + size);
  const done = (ok) => Module["_morvelle_crypto_done"](id, ok);
  if (!globalThis.crypto || !crypto.subtle) { pkcs8.fill(0); done(0); return; }
  crypto.subtle.importKey("pkcs8", pkcs8, {name: "Ed25519"}, false, ["sign"])
      .then((key) => { pkcs8.fill(0); return crypto.subtle.sign({name: "Ed25519"}, key, message); })
      .then((signature) => { HEAPU8.set(new Uint8Array(signature), out); done(1); })
      .catch(() => { pkcs8.fill(0); done(0); });
});

// The page (index.html) keeps the key and offers morvelleSignWithKeptKey; elsewhere (node)
// there is none and the call fails.
EM_JS(void, morvelle_webcrypto_sign_kept, (int id, const char* publicKey, int keySize,
                                           const char* data, int size, uint8_t* out), {
  const key = String.fromCharCode.apply(null, HEAPU8.subarray(publicKey, publicKey + keySize));
  const message = HEAPU8.slice(data, data + size);
  const done = (ok) => Module["_morvelle_crypto_done"](id, ok);
  const sign = Module["morvelleSignWithKeptKey"];
  if (typeof sign !== "function") { done(0); return; }
  Promise.resolve().then(() => sign(key, message))
      .then((signature) => { HEAPU8.set(new Uint8Array(signature), out); done(1); })
      .catch(() => done(0));
});

// Key, message and signature are copied with `slice` before the first promise, since the C++
// buffers behind the pointers may be gone when it settles. A failed import ends as 0, just as a
// wrong signature does.
EM_JS(void, morvelle_webcrypto_verify, (int id, const uint8_t* key, const char* data, int size,
                                        const uint8_t* signature), {
  const raw = HEAPU8.slice(key, key + 32);
  const message = HEAPU8.slice(data, data + size);
  const sig = HEAPU8.slice(signature, signature + 64);
  const done = (ok) => Module["_morvelle_crypto_done"](id, ok);
  if (!globalThis.crypto || !crypto.subtle) { done(0); return; }
  crypto.subtle.importKey("raw", raw, {name: "Ed25519"}, false, ["verify"])
      .then((k) => crypto.subtle.verify({name: "Ed25519"}, k, sig, message))
      .then((good) => done(good ? 1 : 0))
      .catch(() => done(0));
});
// clang-format on

}  // namespace

// `extern "C"` keeps the plain name that the scripts look up in Module, and EMSCRIPTEN_KEEPALIVE
// stops the linker from dropping a function that no C++ code calls.
extern "C" EMSCRIPTEN_KEEPALIVE void morvelle_crypto_done(int id, int ok) {
  const auto it = Calls().find(id);
  // A second report for one id is ignored: the `catch` at the end of a promise chain also runs if
  // `done(1)` itself throws.
  if (it == Calls().end()) return;
  // The entry leaves the map before its callback runs, so the callback may start another call.
  Pending p = std::move(it->second);
  Calls().erase(it);
  if (p.signed_) {
    if (ok) {
      p.signed_(std::move(p.out));
    } else {
      // JavaScript reports only 0 on failure, so the text follows from the kind of key used.
      p.signed_(Error{p.keptKey
                          ? "this page holds no key for the installation's identity "
                            "(its storage was cleared: provision it again)"
                          : "this browser cannot sign with Ed25519 (it needs a secure page)"});
    }
  }
  if (p.verified) p.verified(ok != 0);
}

void BrowserSign(const std::array<uint8_t, 32>& seed, std::string data,
                 std::function<void(Result<std::vector<unsigned char>>)> done) {
  const int id = NextId();
  // The entry must be in the map before the JavaScript call, which can answer before it returns
  // when `crypto.subtle` is absent. That answer erases the entry, so `p` may not be used
  // afterwards.
  Pending& p = Calls()[id];
  p.signed_ = std::move(done);
  morvelle_webcrypto_sign(id, seed.data(), data.data(), static_cast<int>(data.size()),
                          p.out.data());
}

void BrowserSignWithKeptKey(std::string publicKey, std::string data,
                            std::function<void(Result<std::vector<unsigned char>>)> done) {
  const int id = NextId();
  Pending& p = Calls()[id];
  p.signed_ = std::move(done);
  // Chooses only the error text; the answer takes the same path as for BrowserSign.
  p.keptKey = true;
  morvelle_webcrypto_sign_kept(id, publicKey.data(), static_cast<int>(publicKey.size()),
                               data.data(), static_cast<int>(data.size()), p.out.data());
}

void BrowserVerify(std::string publicKey, std::string data, std::vector<unsigned char> signature,
                   std::function<void(bool)> done) {
  const std::optional<std::array<uint8_t, 32>> key = RawPublicKey(publicKey);
  // Answered at once, inside this call. The length check also protects the copy in JavaScript,
  // which takes 64 bytes from the pointer whatever the vector holds.
  if (!key || signature.size() != 64) {
    done(false);
    return;
  }
  const int id = NextId();
  Calls()[id].verified = std::move(done);
  morvelle_webcrypto_verify(id, key->data(), data.data(), static_cast<int>(data.size()),
                            signature.data());
}

}  // namespace morvelle
