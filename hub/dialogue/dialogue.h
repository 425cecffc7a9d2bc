// The talk of one character, authored in scene data, and the typing helper
// the dialogue managers share.
//
//   "dialogue": {"name": "Fuse", "sentences": ["Hello!", "Go and find the prize."]}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry.h"

namespace morvelle {

struct Dialogue {
  /// Shown in the name label and compared with the special names.
  std::string name;
  /// Shown one at a time, in order.
  std::vector<std::string> sentences;
};

template <>
struct FieldCodec<Dialogue> {
  static Status Load(Dialogue& out, const Json& j, LoadContext& ctx);
  static Json Save(const Dialogue& d);
};

/// Byte length of the UTF-8 character that starts at `offset`: 1 to 4, or 1
/// for a byte that starts no well-formed character (so typing never stalls
/// and never splits a well-formed glyph).
size_t Utf8CharLength(std::string_view text, size_t offset);

}  // namespace morvelle
