// Paths of the cloud tree and where they live.
//
// A path is a list of keys, each taken literally: a key holding "/", ".", "*" or quotes is one
// key, never several, so no user name, device identifier or typed text can change which value
// is read or written. The tree is stored as documents: the first key of a path names its area
// ("users", "tickets"), and each area keeps whole documents at a fixed depth. A user record
// ("users"/id) is one document, and so is each ticket switch ("tickets"/"position"K/"isActive").
// A path inside a document is read and written inside that document; a path above documents
// (such as "tickets") can be read and watched, which gathers every document below it.
//
// A document's key is its path with every key escaped and joined by dots: letters, digits,
// "_" and "-" stay, every other byte becomes "=" and two upper-case hex digits.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/cloud_value.h"
#include "platform/core/result.h"

namespace morvelle {

/// A path of the tree, one literal key per element.
using CloudPath = std::vector<std::string>;

/// The longest document key accepted, in bytes once escaped; the server drops a client that
/// sends a far longer subject, so longer paths are refused before they leave.
inline constexpr size_t kMaxCloudKeyBytes = 1024;

/// The largest document accepted, in bytes of JSON text.
inline constexpr size_t kMaxCloudDocumentBytes = 64 * 1024;

/// The key in its escaped form (see above).
std::string EscapeCloudKey(std::string_view key);
/// The key an escaped form stands for; an error for text that EscapeCloudKey cannot give.
Result<std::string> UnescapeCloudKey(std::string_view escaped);
/// "users/abc/hasClaimed", with every key escaped so that the text is unambiguous and safe to log.
std::string DisplayPath(const CloudPath& path);
/// The stored key of a path: its escaped keys joined with "." (a key never holds a dot).
std::string StoredKeyOf(const CloudPath& path);
/// The path a stored key stands for; an error for a key StoredKeyOf cannot give.
Result<CloudPath> PathOfStoredKey(std::string_view key);

/// Where a path lives: its area, its document and the rest of it inside the document.
struct CloudLocation {
  std::string area;    ///< the first key: names the bucket or table
  CloudPath document;  ///< the document's path; for a path above documents, the path itself
  CloudPath inner;     ///< keys inside the document
  std::string key;     ///< `document` escaped and joined with "."
  bool aboveDocuments = false;
};

/// The areas of the tree and the depth of their documents.
class CloudLayout {
 public:
  struct Area {
    std::string name;
    size_t documentDepth;  ///< keys in a document's path, the area's own key included
  };

  /// "users" (documents "users"/id), "tickets" (documents "tickets"/position/"isActive") and
  /// "claims" (the claim service's records, "claims"/record; devices cannot reach them).
  static const CloudLayout& Default();

  explicit CloudLayout(std::vector<Area> areas) : areas_(std::move(areas)) {}
  const std::vector<Area>& areas() const { return areas_; }
  const Area* Find(std::string_view name) const;

  /// Where the path lives. Errors: the root, an unknown area, an empty key, a key too long.
  Result<CloudLocation> Locate(const CloudPath& path) const;

 private:
  std::vector<Area> areas_;
};

/// The value at `inner` inside a document (null when absent). Arrays are values: keys do not
/// reach into them.
CloudValue ValueInside(const CloudValue& document, const CloudPath& inner);
/// The document with the value at `inner` replaced; null removes it. A key below a value that
/// is not an object makes that value an object.
CloudValue WithValueInside(CloudValue document, const CloudPath& inner, const CloudValue& value);

/// Documents by path, as a watch or a store holds them.
using CloudDocuments = std::map<CloudPath, CloudValue>;
/// The value at `path` given every document under it: for a path inside or at a document,
/// the value found there; for a path above documents, an object nesting every document below
/// it by its remaining keys. Null when nothing is there.
CloudValue ValueAt(const CloudDocuments& documents, const CloudLocation& where,
                   const CloudPath& path);

}  // namespace morvelle
