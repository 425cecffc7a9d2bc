/*
 * Reads and writes a character's talk as JSON scene data, and measures UTF-8 characters so that
 * text can be typed without cutting one in half.
 */
#include "hub/dialogue/dialogue.h"

namespace morvelle {

Status FieldCodec<Dialogue>::Load(Dialogue& out, const Json& j, LoadContext& ctx) {
  if (!j.is_object()) return detail::TypeError(j, "{\"name\": ..., \"sentences\": [...]}");
  // Loading into a local leaves the caller's value untouched on an error; a member absent from the
  // JSON stays empty.
  Dialogue d;
  for (const auto& [key, value] : j.items()) {
    if (key == "name") {
      if (Status s = FieldCodec<std::string>::Load(d.name, value, ctx); !s) {
        return Error{"name: " + s.error()};
      }
    } else if (key == "sentences") {
      if (Status s = FieldCodec<std::vector<std::string>>::Load(d.sentences, value, ctx); !s) {
        return Error{"sentences: " + s.error()};
      }
    } else {
      return Error{"unknown member \"" + key + "\" (expected name, sentences)"};
    }
  }
  out = std::move(d);
  return {};
}

Json FieldCodec<Dialogue>::Save(const Dialogue& d) {
  return Json{{"name", d.name}, {"sentences", d.sentences}};
}

size_t Utf8CharLength(std::string_view text, size_t offset) {
  // The offset must lie inside the text. For "é", bytes C3 A9, the lead gives 2 and A9 passes the
  // continuation test, so the result is 2.
  const auto lead = static_cast<unsigned char>(text[offset]);
  size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  }
  // A character cut off by the end of the text counts as single bytes.
  if (n == 1 || offset + n > text.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[offset + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace morvelle
