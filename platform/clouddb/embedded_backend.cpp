/*
 * Holds the tree in memory as whole documents grouped by area, and applies a write at once, inside
 * the call that brings it. Outcomes, read values and listener events are not delivered there: they
 * are posted as closures with their own copies, to run later. A write also marks its document
 * dirty, and the write-back after a drain or at destruction hands the dirty documents to the file,
 * if there is one. Nothing here locks, so all calls must come from one thread.
 */
#include "platform/clouddb/embedded_backend.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/core/log.h"

namespace morvelle {
namespace {

// Compares whole keys: {"a"} covers {"a"} and {"a","b"} but not {"ab"}, and an empty prefix covers
// every document. The size test must come first, or std::equal would read past a shorter document.
bool Under(const CloudPath& document, const CloudPath& prefix) {
  return document.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), document.begin());
}

}  // namespace

std::unique_ptr<EmbeddedBackend> EmbeddedBackend::InMemory(Post post) {
  return std::unique_ptr<EmbeddedBackend>(new EmbeddedBackend(std::move(post)));
}

Result<std::unique_ptr<EmbeddedBackend>> EmbeddedBackend::Open(const std::filesystem::path& file,
                                                               Post post) {
  Result<std::unique_ptr<CloudFile>> f = CloudFile::Open(file);
  if (!f) return Error{f.error()};
  auto documents = f.value()->LoadDocuments();
  if (!documents) return Error{documents.error()};
  std::unique_ptr<EmbeddedBackend> backend(new EmbeddedBackend(std::move(post)));
  for (auto& [area, docs] : documents.value()) backend->areas_[area] = std::move(docs);
  // Set last and with nothing marked dirty, so documents just loaded are not written straight
  // back.
  backend->file_ = std::move(f.value());
  return backend;
}

EmbeddedBackend::~EmbeddedBackend() { WriteBack(); }

void EmbeddedBackend::Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) {
  CloudDocuments& docs = areas_[write.where.area];
  const auto it = docs.find(write.where.document);
  const CloudValue current = it == docs.end() ? CloudValue() : it->second;
  CloudWriteOutcome outcome;
  if (write.kind == CloudWrite::Kind::CompareAndSet) {
    CloudValue now = ValueInside(current, write.where.inner);
    // Only the part at `inner` is compared, so changes elsewhere in the document do not spoil the
    // match. A mismatch leaves `status` untouched and reports the value found.
    if (!SameValue(now, write.expected)) {
      outcome.current = std::move(now);
      if (done)
        post_([done = std::move(done), outcome = std::move(outcome)]() mutable {
          done(std::move(outcome));
        });
      return;
    }
  }
  CloudValue next = WithValueInside(current, write.where.inner, write.value);
  // The limit applies to the JSON text of the whole resulting document, not to the part written.
  // Checking before anything is stored means a refusal leaves the tree, the dirty set and the
  // listeners untouched.
  if (const size_t bytes = ToJsonText(next).size(); bytes > kMaxCloudDocumentBytes) {
    outcome.status = Error{fmt::format("the document would be too large ({} bytes, at most {})",
                                       bytes, kMaxCloudDocumentBytes)};
    if (done)
      post_([done = std::move(done), outcome = std::move(outcome)]() mutable {
        done(std::move(outcome));
      });
    return;
  }
  if (next.is_null()) {
    docs.erase(write.where.document);
  } else {
    docs[write.where.document] = next;
  }
  // Only the path is kept; the value is looked up at write-back. Ten writes to one document
  // between drains are saved once, with the last value.
  dirty_[write.where.area].insert(write.where.document);
  outcome.committed = true;
  outcome.current = write.value;

  // Listener events are posted before the write's own outcome, and carry the whole document even
  // when only an inner part changed.
  for (const auto& [id, watch] : watches_) {
    if (watch.where.area != write.where.area) continue;
    const bool matches = watch.where.aboveDocuments
                             ? Under(write.where.document, watch.where.document)
                             : watch.where.document == write.where.document;
    if (!matches) continue;
    post_([events = watch.events, id = id, document = write.where.document, next] {
      events->OnWatchDocument(id, document, next);
    });
  }
  if (done)
    post_([done = std::move(done), outcome = std::move(outcome)]() mutable {
      done(std::move(outcome));
    });
}

void EmbeddedBackend::Read(CloudLocation where, CloudPath path,
                           std::function<void(Result<CloudValue>)> done) {
  // The value is taken now, not when `done` runs, so it includes every earlier write and no later
  // one. An area never written reads as null, not as an error.
  CloudValue value;
  if (const auto area = areas_.find(where.area); area != areas_.end()) {
    value = ValueAt(area->second, where, path);
  }
  post_([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

void EmbeddedBackend::Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) {
  // The order is reset, then the current documents, then ready. Later writes post behind these, so
  // the snapshot is never mixed with newer changes.
  post_([events, watchId] { events->OnWatchReset(watchId); });
  if (const auto area = areas_.find(where.area); area != areas_.end()) {
    for (const auto& [document, value] : area->second) {
      const bool matches =
          where.aboveDocuments ? Under(document, where.document) : document == where.document;
      if (!matches) continue;
      post_([events, watchId, document = document, value = value] {
        events->OnWatchDocument(watchId, document, value);
      });
    }
  }
  post_([events, watchId] { events->OnWatchReady(watchId); });
  watches_[watchId] = WatchEntry{std::move(where), events};
}

// Stops new events only; those already posted still reach the receiver with this id.
void EmbeddedBackend::Unwatch(uint64_t watchId) { watches_.erase(watchId); }

void EmbeddedBackend::AfterDrain() { WriteBack(); }

void EmbeddedBackend::WriteBack() {
  if (!file_ || dirty_.empty()) return;
  for (auto it = dirty_.begin(); it != dirty_.end();) {
    const CloudDocuments& docs = areas_[it->first];
    std::vector<std::pair<CloudPath, CloudValue>> changed;
    for (const CloudPath& path : it->second) {
      const auto doc = docs.find(path);
      changed.emplace_back(path, doc == docs.end() ? CloudValue() : doc->second);
    }
    if (Status s = file_->SaveDocuments(it->first, changed); !s) {
      // Kept dirty: the next drain tries again.
      if (!failing_) Log::Error("cloud: cannot save the embedded tree: " + s.error());
      failing_ = true;
      return;
    }
    // An area leaves the dirty set only once saved, so after a failure the retry starts at the
    // area that failed.
    it = dirty_.erase(it);
  }
  failing_ = false;
}

}  // namespace morvelle
