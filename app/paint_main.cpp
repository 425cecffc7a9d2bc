// `morvelle-paint DIR`: paints the gallery's artworks at build time, so that the
// pictures the scenes name ship with every build and need no outside files or
// licences (as morvelle-synth does for the music). Each is a small scene of
// shapes and gradients, written as a binary PPM (DIR/art0.ppm ... art5.ppm),
// computed from fixed tables and a seeded random source: every build makes
// the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 1; main scales them to bytes.
struct Rgb {
  float r, g, b;
};

// Clamps t, so painters can pass a plain slope such as y * 1.8 and the colour stays at b once the
// slope passes 1.
Rgb Mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A smoothstep: 0 below edge0, 1 above edge1, and flat at both ends, which softens an outline over
// a few pixels. The edges must differ, since their distance is the divisor.
float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

/// A fixed random value in [0, 1) for a number.
float Hash(uint32_t n) {
  n = (n ^ 61u) ^ (n >> 16);
  n *= 9u;
  n ^= n >> 4;
  n *= 0x27d4eb2du;
  n ^= n >> 15;
  // Keeps the low 24 bits, which a float holds exactly, so the quotient stays below 1.
  return static_cast<float>(n & 0xffffffu) / 16777216.0f;
}

// Each painting maps (x, y) in [0, 1]² (y down) to a colour.
Rgb Sunset(float x, float y) {
  // Purple at the top, turning to pure orange at y = 0.625, where 1 - 1.6y falls to 0.
  Rgb c = Mix({0.98f, 0.62f, 0.25f}, {0.45f, 0.2f, 0.45f}, 1.0f - y * 1.6f);
  const float sun = std::hypot(x - 0.62f, y - 0.48f);
  c = Mix(c, {1.0f, 0.92f, 0.6f}, 1.0f - Smooth(0.09f, 0.11f, sun));
  // The far hills are painted over the sun and the near ones over both, so the order of these
  // steps gives the depth.
  const float far = 0.62f + 0.05f * std::sin(x * 9.0f + 1.0f);
  c = Mix(c, {0.35f, 0.22f, 0.35f}, Smooth(far - 0.004f, far + 0.004f, y));
  const float near = 0.74f + 0.06f * std::sin(x * 5.0f + 3.0f);
  return Mix(c, {0.16f, 0.12f, 0.2f}, Smooth(near - 0.004f, near + 0.004f, y));
}

Rgb Harbour(float x, float y) {
  Rgb c = Mix({0.75f, 0.88f, 0.98f}, {0.4f, 0.62f, 0.9f}, y * 1.8f);
  if (y > 0.55f) {
    const float wave = std::sin(x * 40.0f + std::sin(y * 30.0f) * 2.0f) * 0.5f + 0.5f;
    // The waves' contrast grows from nothing at the horizon towards the bottom edge; there the
    // factor reaches 1.35 on a crest, which Mix clamps.
    c = Mix({0.1f, 0.35f, 0.6f}, {0.2f, 0.5f, 0.75f}, wave * (y - 0.55f) * 3.0f);
  }
  // A sailing boat.
  const bool hull = y > 0.5f && y < 0.57f && std::fabs(x - 0.45f) < 0.15f - (y - 0.5f);
  // A triangle with its upright edge at x = 0.45, widening from a point at y = 0.2 to about 0.21
  // at y = 0.5.
  const bool sail = y > 0.2f && y < 0.5f && x > 0.45f && x < 0.45f + (y - 0.2f) * 0.7f;
  if (hull) c = {0.45f, 0.22f, 0.12f};
  if (sail) c = {0.97f, 0.95f, 0.9f};
  return c;
}

Rgb Grid(float x, float y) {
  // Blocks between thick black lines, a few of them in primary colours.
  static const float kCols[] = {0.0f, 0.28f, 0.62f, 0.8f, 1.0f};
  static const float kRows[] = {0.0f, 0.35f, 0.55f, 0.85f, 1.0f};
  int col = 0, row = 0;
  // Keeps the last line passed: x = 0.7 is beyond 0.28 and 0.62 but not 0.8, so col ends as 2.
  for (int i = 1; i < 5; ++i) {
    if (x > kCols[i]) col = i;
    if (y > kRows[i]) row = i;
  }
  for (float v : kCols) {
    if (std::fabs(x - v) < 0.018f) return {0.05f, 0.05f, 0.05f};
  }
  for (float v : kRows) {
    if (std::fabs(y - v) < 0.024f) return {0.05f, 0.05f, 0.05f};
  }
  static const Rgb kBlocks[] = {{0.85f, 0.12f, 0.1f}, {0.96f, 0.94f, 0.88f}, {0.96f, 0.94f, 0.88f},
                                {0.1f, 0.25f, 0.7f},  {0.96f, 0.94f, 0.88f}, {0.98f, 0.82f, 0.1f},
                                {0.96f, 0.94f, 0.88f}};
  // The modulus must match the table's length. Column 2, row 1 gives 11 % 7 = 4, an off-white
  // block.
  return kBlocks[(col * 3 + row * 5) % 7];
}

Rgb Forest(float x, float y) {
  Rgb c = Mix({0.8f, 0.9f, 0.75f}, {0.55f, 0.75f, 0.5f}, y);
  for (int i = 0; i < 9; ++i) {
    // Trees stand 0.11 apart with up to 0.03 of jitter. Other offsets in the hash argument give
    // the same tree its height and shade, and later trees paint over earlier ones.
    const float cx = 0.06f + 0.11f * static_cast<float>(i) + 0.03f * Hash(static_cast<uint32_t>(i));
    const float top = 0.2f + 0.25f * Hash(static_cast<uint32_t>(i) + 40u);
    const float half = (y - top) * 0.35f;
    if (y > top && y < 0.85f && std::fabs(x - cx) < half) {
      c = Mix({0.1f, 0.4f, 0.18f}, {0.05f, 0.25f, 0.1f}, Hash(static_cast<uint32_t>(i) + 7u));
    }
    if (y >= 0.85f && std::fabs(x - cx) < 0.012f) c = {0.35f, 0.22f, 0.12f};
  }
  // Painted last so that the ground covers the trunks' feet, leaving them visible only from 0.85
  // to 0.88.
  if (y > 0.88f) c = Mix({0.35f, 0.55f, 0.25f}, {0.25f, 0.4f, 0.18f}, (y - 0.88f) * 8.0f);
  return c;
}

Rgb Night(float x, float y) {
  Rgb c = Mix({0.05f, 0.07f, 0.2f}, {0.15f, 0.2f, 0.4f}, y);
  // One hash per cell of a 60 by 45 grid makes each star a small block, 3.2 pixels a side at 192
  // by 144.
  const int sx = static_cast<int>(x * 60.0f), sy = static_cast<int>(y * 45.0f);
  const float star = Hash(static_cast<uint32_t>(sx * 131 + sy * 7919));
  // Only hashes above 0.96 shine; the factor 25 stretches that last 0.04 to a brightness from 0 to
  // 1.
  if (star > 0.96f && y < 0.75f) c = Mix(c, {1.0f, 0.97f, 0.85f}, (star - 0.96f) * 25.0f);
  const float moon = std::hypot(x - 0.25f, y - 0.25f);
  const float bite = std::hypot(x - 0.29f, y - 0.22f);
  // A crescent: inside the moon's disc but outside a slightly smaller one shifted up and to the
  // right.
  if (moon < 0.1f && bite > 0.09f) c = {0.98f, 0.95f, 0.8f};
  // Twelve buildings across, each with one of four roof lines from 0.78 to 0.90 in steps of 0.04.
  const float roofs = 0.78f + 0.04f * std::floor(Hash(static_cast<uint32_t>(x * 12.0f)) * 4.0f);
  if (y > roofs) c = {0.03f, 0.03f, 0.06f};
  return c;
}

Rgb Rings(float x, float y) {
  const float r = std::hypot(x - 0.5f, (y - 0.45f) * 0.75f);
  static const Rgb kRings[] = {{0.95f, 0.75f, 0.2f},
                               {0.85f, 0.3f, 0.2f},
                               {0.2f, 0.5f, 0.6f},
                               {0.95f, 0.9f, 0.8f},
                               {0.3f, 0.2f, 0.45f}};
  // Each ring is 1/14 wide. The plain border covers r from 0.35 on, where the index is still 4, so
  // the modulus only keeps the hidden corners inside the table.
  const Rgb ring = kRings[static_cast<int>(r * 14.0f) % 5];
  return Mix(ring, {0.9f, 0.86f, 0.78f}, Smooth(0.33f, 0.35f, r));
}

struct Painting {
  const char* file;
  int width, height;
  std::function<Rgb(float, float)> paint;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvelle-paint DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // This overload reports through ec instead of throwing; a folder that could not be made shows up
  // below, when the first picture cannot be written.
  std::filesystem::create_directories(dir, ec);
  const Painting paintings[] = {{"art0.ppm", 192, 144, Sunset}, {"art1.ppm", 192, 144, Harbour},
                                {"art2.ppm", 192, 144, Grid},   {"art3.ppm", 192, 144, Forest},
                                {"art4.ppm", 192, 144, Night},  {"art5.ppm", 144, 192, Rings}};
  for (const Painting& p : paintings) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(p.width * p.height * 3));
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        // Samples pixel centres, so x and y stay strictly between 0 and 1: the first of 192
        // columns is 0.5 / 192, about 0.0026.
        const Rgb c = p.paint((static_cast<float>(x) + 0.5f) / static_cast<float>(p.width),
                              (static_cast<float>(y) + 0.5f) / static_cast<float>(p.height));
        for (float v : {c.r, c.g, c.b}) {
          pixels.push_back(
              static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
        }
      }
    }
    // Binary mode keeps pixel bytes that equal a newline from being translated on some platforms.
    // After the text header come raw RGB rows, top row first.
    std::ofstream out(dir / p.file, std::ios::binary);
    out << "P6\n" << p.width << ' ' << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
    if (!out) {
      std::cerr << "morvelle-paint: cannot write " << (dir / p.file).string() << '\n';
      return 1;
    }
  }
  return 0;
}
