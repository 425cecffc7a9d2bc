// Reads a WAV file of plain PCM (8 or 16 bits, mono or stereo) into a clip for
// the mixer, which converts its rate as it plays. The browser page plays the
// scenes' own clip files with it, having no SDL to read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "frontend/mixer.h"
#include "platform/core/result.h"

namespace morvelle::frontend {

/// The clip in a WAV file's bytes; an error says what is wrong with them.
Result<std::shared_ptr<MixClip>> ParseWav(std::span<const uint8_t> bytes);
/// The clip in a WAV file; an error names the file and says why it cannot be played.
Result<std::shared_ptr<MixClip>> ReadWav(const std::filesystem::path& file);

}  // namespace morvelle::frontend
