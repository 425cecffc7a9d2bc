/*
 * Turns literal keys into escaped text and back, resolves a path against the layout into its area,
 * document and inner keys, and reads or edits JSON values by path. Locate does the checking;
 * ValueAt relies on being given the CloudLocation of the same path and checks neither again. Since
 * a key has one escaped form and that form holds no dot, a stored key can be split on dots and
 * turned back into its path. The functions work on their arguments alone; the one lasting object
 * is the constant default layout.
 */
#include "platform/clouddb/cloud_path.h"

#include <fmt/format.h>

#include <algorithm>

namespace morvelle {
namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what EscapeCloudKey writes
}

// The size test has to come first: std::equal reads as many elements from path as prefix has.
bool StartsWith(const CloudPath& path, const CloudPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

std::string EscapeCloudKey(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  for (const char ch : key) {
    // As a signed char, a byte above 0x7F would be negative and index outside kHex. Byte 0xC3
    // becomes "=C3", and a dot (0x2E) becomes "=2E".
    const auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out.push_back(ch);
    } else {
      out.push_back('=');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

Result<std::string> UnescapeCloudKey(std::string_view escaped) {
  if (escaped.empty()) return Error{"an empty key"};
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (KeptAsIs(c)) {
      out.push_back(escaped[i]);
      continue;
    }
    // Two characters must follow the "=". In "=2E" (size 3) i + 2 is 2 and passes; in "=2" (size
    // 2) it is refused before the digits are read.
    if (c != '=' || i + 2 >= escaped.size()) {
      return Error{fmt::format("\"{}\" is not an escaped key", EscapeCloudKey(escaped))};
    }
    const int hi = HexDigit(escaped[i + 1]);
    const int lo = HexDigit(escaped[i + 2]);
    // With a bad digit (-1) this byte means nothing, which is why hi and lo are tested before it.
    // "=41" has good digits but gives "A", which escaping leaves alone, so it is refused.
    const auto byte = static_cast<unsigned char>(hi * 16 + lo);
    // Only bytes that escaping changes may appear escaped, so each key has one form.
    if (hi < 0 || lo < 0 || KeptAsIs(byte)) {
      return Error{fmt::format("\"{}\" is not an escaped key", EscapeCloudKey(escaped))};
    }
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return out;
}

std::string DisplayPath(const CloudPath& path) {
  std::string out;
  for (const std::string& key : path) {
    if (!out.empty()) out.push_back('/');
    out += EscapeCloudKey(key);
  }
  return out;
}

const CloudLayout& CloudLayout::Default() {
  static const CloudLayout layout({{"users", 2}, {"tickets", 3}, {"claims", 2}});
  return layout;
}

const CloudLayout::Area* CloudLayout::Find(std::string_view name) const {
  for (const Area& a : areas_) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

Result<CloudLocation> CloudLayout::Locate(const CloudPath& path) const {
  std::string known;
  for (const Area& a : areas_) known += (known.empty() ? "" : ", ") + a.name;
  if (path.empty()) {
    return Error{"the root of the tree cannot be used as a whole; start from one of its areas (" +
                 known + ")"};
  }
  const Area* area = Find(path.front());
  if (area == nullptr) {
    return Error{fmt::format("\"{}\" is not an area of the tree (areas: {})",
                             EscapeCloudKey(path.front()), known)};
  }
  CloudLocation where;
  where.area = area->name;
  // For "users"/"abc"/"hasClaimed" the depth is 2: the document is "users"/"abc" and inner is
  // "hasClaimed". For "tickets" alone it is 1 of 3, so inner stays empty and aboveDocuments is
  // set.
  const size_t depth = std::min(path.size(), area->documentDepth);
  where.document.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
  where.inner.assign(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end());
  where.aboveDocuments = path.size() < area->documentDepth;
  for (const std::string& key : path) {
    if (key.empty()) return Error{DisplayPath(path) + ": a key of the path is empty"};
  }
  // An empty where.key marks the first round; that holds because empty keys were refused just
  // above.
  for (const std::string& key : where.document) {
    if (!where.key.empty()) where.key.push_back('.');
    where.key += EscapeCloudKey(key);
  }
  if (where.key.size() > kMaxCloudKeyBytes) {
    return Error{fmt::format("the path is too long ({} bytes once escaped, at most {})",
                             where.key.size(), kMaxCloudKeyBytes)};
  }
  return where;
}

CloudValue ValueInside(const CloudValue& document, const CloudPath& inner) {
  const CloudValue* at = &document;
  for (const std::string& key : inner) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return *at;
}

CloudValue WithValueInside(CloudValue document, const CloudPath& inner, const CloudValue& value) {
  if (inner.empty()) return value;
  CloudValue* at = &document;
  for (size_t i = 0; i + 1 < inner.size(); ++i) {
    if (!at->is_object()) {
      // A removal returns before it creates parents, so removing a missing value leaves the
      // document as it was.
      if (value.is_null()) return document;  // nothing there to remove
      *at = CloudValue::object();
    }
    auto it = at->find(inner[i]);
    if (it == at->end()) {
      if (value.is_null()) return document;
      it = at->emplace(inner[i], CloudValue::object()).first;
    }
    at = &*it;
  }
  const std::string& last = inner.back();
  if (value.is_null()) {
    // Parents stay even when this empties them: removing a/b from {"a":{"b":1}} leaves {"a":{}}.
    if (at->is_object()) at->erase(last);
    return document;
  }
  if (!at->is_object()) *at = CloudValue::object();
  (*at)[last] = value;
  return document;
}

CloudValue ValueAt(const CloudDocuments& documents, const CloudLocation& where,
                   const CloudPath& path) {
  if (!where.aboveDocuments) {
    const auto it = documents.find(where.document);
    return it == documents.end() ? CloudValue() : ValueInside(it->second, where.inner);
  }
  CloudValue out;
  // Paths sort key by key, so those starting with path stand together from lower_bound on, and the
  // first mismatch ends the range. With path "tickets", the document
  // "tickets"/"position1"/"isActive" lands in out under "position1", then "isActive". With no
  // match, out stays null.
  for (auto it = documents.lower_bound(path); it != documents.end() && StartsWith(it->first, path);
       ++it) {
    if (it->second.is_null()) continue;
    CloudPath rest(it->first.begin() + static_cast<std::ptrdiff_t>(path.size()), it->first.end());
    out = WithValueInside(std::move(out), rest, it->second);
  }
  return out;
}

// Builds the same text as CloudLocation::key, but checks neither the length nor for empty keys.
std::string StoredKeyOf(const CloudPath& path) {
  std::string key;
  for (const std::string& k : path) {
    if (!key.empty()) key.push_back('.');
    key += EscapeCloudKey(k);
  }
  return key;
}

Result<CloudPath> PathOfStoredKey(std::string_view key) {
  CloudPath path;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    // On the last key dot is npos, and substr cuts the oversized count to what is left. An empty
    // piece, as in "a..b", "a." or an empty text, is refused by UnescapeCloudKey.
    Result<std::string> k = UnescapeCloudKey(key.substr(start, dot - start));
    if (!k) return Error{k.error()};
    path.push_back(std::move(k.value()));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return path;
}

}  // namespace morvelle
