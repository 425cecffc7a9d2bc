#include "frontend/scene_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/gl_api.h"
#include "frontend/gl_program.h"
#include "frontend/mesh_builder.h"
#include "platform/anim/animator.h"
#include "platform/ar/camera_view.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/renderers.h"

namespace morvelle::frontend {
namespace {

constexpr const char* kCurvature = "Vector1_4615E03";
constexpr const char* kTwist = "Vector1_6D92C663";
constexpr const char* kBendFactor = "Vector1_2CDDF6AF";

// Shaders start after the target's version line (gl_api.h) and the variant's defines.
constexpr const char* kVertexShader = R"(layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
// Per instance: the model matrix, the normal matrix and the colour.
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec3 iNormal0;
layout(location = 8) in vec3 iNormal1;
layout(location = 9) in vec3 iNormal2;
layout(location = 10) in vec4 iColor;
uniform mat4 uViewProjection;
uniform vec3 uCameraPosition;
uniform bool uBend;
uniform bool uTwist;
uniform float uCurvature;
uniform float uTwistAmount;
uniform float uFactor;
out vec3 vNormal;
out vec3 vFlat;
out vec2 vUv;
out vec4 vColor;
out vec3 vLightFront;
out vec3 vLightBack;
out float vFog;
void main() {
  mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
  vec3 p = (model * vec4(aPosition, 1.0)).xyz;
  vFlat = p;
  vec3 n = normalize(mat3(iNormal0, iNormal1, iNormal2) * aNormal);
  float z = max(p.z - uCameraPosition.z, 0.0);
  if (uTwist) {
    float a = uTwistAmount * uFactor * z;
    mat2 turn = mat2(cos(a), sin(a), -sin(a), cos(a));
    p.xy = uCameraPosition.xy + turn * (p.xy - uCameraPosition.xy);
    n.xy = turn * n.xy;
  }
  if (uBend) p.x += uCurvature * uFactor * z * z;
  vNormal = n;
  vUv = aUv;
  vColor = iColor;
  // One sun, and sky and ground light by which way the surface faces: worked
  // out per vertex for both sides (planes are seen from below too), which
  // for a light without highlights is what it would be per pixel on a flat face.
  vec3 sun = normalize(vec3(0.35, 0.85, -0.4));
  vLightFront = 0.62 * max(dot(n, sun), 0.0) +
                mix(vec3(0.22, 0.2, 0.2), vec3(0.42, 0.45, 0.5), 0.5 + 0.5 * n.y);
  vLightBack = 0.62 * max(dot(-n, sun), 0.0) +
               mix(vec3(0.22, 0.2, 0.2), vec3(0.42, 0.45, 0.5), 0.5 - 0.5 * n.y);
  // A little distance fog towards the background colour.
  vFog = 1.0 - exp(-0.004 * distance(p, uCameraPosition));
  vec4 clip = uViewProjection * vec4(p, 1.0);
  // A vertex in the eye's own plane (w about 0: a floor's edge right under the phone) is
  // moved a hair in front of it; SwiftShader gives triangles clipped there wrong depths.
  if (abs(clip.w) < 1e-4) clip.w = -1e-4;
  gl_Position = clip;
}
)";

// Compiled once per pattern and lighting (PATTERN, UNLIT): a uniform that
// picks a branch costs a software rasteriser every branch on every pixel.
constexpr const char* kFragmentShader = R"(in vec3 vNormal;
in vec3 vFlat;
in vec2 vUv;
in vec4 vColor;
in vec3 vLightFront;
in vec3 vLightBack;
in float vFog;
uniform vec2 uOffset;
uniform vec3 uFogColor;
#if PATTERN == 9
uniform sampler2D uImage;
#endif
out vec4 fragColor;
// A cell's (whole coordinates') number in [0, 1), the same on every driver: integer
// arithmetic, where fract(sin(large) * k) differs from one GPU's sine to the next.
float CellHash(vec2 cell) {
  uvec2 q = uvec2(ivec2(cell) + 65536);
  uint h = q.x * 1597334677u ^ q.y * 3812015801u;
  h = (h ^ (h >> 16u)) * 2246822519u;
  h ^= h >> 13u;
  return float(h >> 8u) / 16777216.0;
}
void main() {
  vec3 base = vColor.rgb;
#if PATTERN == 1
  float s = fract((vUv.y + uOffset.y) * 6.0 + (vUv.x + uOffset.x) * 2.0);
  base *= 0.8 + 0.2 * smoothstep(0.35, 0.5, s) * (1.0 - smoothstep(0.85, 1.0, s));
#elif PATTERN == 2
  // Lane lines on the floor's top: between the five lanes at x = -2..2
  // and along their outer edges (world x before bending).
  float d = abs(fract(vFlat.x) - 0.5);  // 0 halfway between lane centres
  float line = (1.0 - smoothstep(0.03, 0.05, d)) * step(abs(vFlat.x), 2.6) * step(0.5, vNormal.y);
  base = mix(base, vec3(0.92, 0.9, 0.8), line);
#elif PATTERN == 3
  // Hazard stripes, 0.25 wide, across the object (world units before bending).
  float s = fract((vFlat.x + vFlat.y) * 2.0);
  base *= s < 0.5 ? 1.0 : 0.12;
#elif PATTERN == 4
  // Floorboards 0.16 wide along x, each a little lighter or darker, with
  // joints between them and a butt joint every 1.2 m along a board.
  float row = floor(vFlat.z / 0.16);
  float along = vFlat.x + fract(row * 0.37) * 1.2;
  float tint = 0.86 + 0.22 * CellHash(vec2(row, floor(along / 1.2)));
  float grain = 0.96 + 0.04 * sin(vFlat.x * 40.0 + sin(vFlat.x * 3.0 + row) * 4.0);
  float seam = step(0.012, fract(vFlat.z / 0.16) * 0.16) * step(0.01, fract(along / 1.2) * 1.2);
  base *= tint * grain * mix(0.55, 1.0, seam);
#elif PATTERN == 5
  // A painted wall: a soft light from above and a darker skirting board.
  base *= 0.9 + 0.1 * clamp(vFlat.y / 2.6, 0.0, 1.0);
  base = mix(base * 0.6, base, step(0.1, vFlat.y - uOffset.y));
#elif PATTERN == 6
  // A facade: a storey every 3 m, a window every 2.5 m along the wall.
  vec2 wall = vec2(abs(vNormal.x) > 0.5 ? vFlat.z : vFlat.x, vFlat.y);
  vec2 cell = fract(wall / vec2(2.5, 3.0));
  float window = step(0.2, cell.x) * step(cell.x, 0.8) * step(0.3, cell.y) * step(cell.y, 0.8);
  window *= step(0.5, abs(vNormal.x) + abs(vNormal.z)) * step(2.0, vFlat.y);
  float lit = step(0.7, CellHash(floor(wall / vec2(2.5, 3.0))));
  base = mix(base, mix(vec3(0.2, 0.27, 0.35), vec3(0.95, 0.85, 0.55), lit), window);
#elif PATTERN == 7
  // A street along z: asphalt with a dashed centre line, kerbs, paving slabs.
  float x = abs(vFlat.x);
  vec3 asphalt = vec3(0.22, 0.23, 0.25);
  float dash = (1.0 - step(0.08, x)) * step(0.5, fract(vFlat.z / 6.0));
  asphalt = mix(asphalt, vec3(0.9, 0.88, 0.8), dash);
  vec2 slab = fract(vFlat.xz / 0.6);
  vec3 paving = base * (0.93 + 0.07 * step(0.05, slab.x) * step(0.05, slab.y));
  base = x < 4.0 ? asphalt : x < 4.2 ? vec3(0.6, 0.6, 0.6) : paving;
#elif PATTERN == 9
  // A picture (row 0 at the top), a little tinted by the material's colour.
  base = texture(uImage, vec2(vUv.x, 1.0 - vUv.y)).rgb * mix(vec3(1.0), vColor.rgb, 0.2);
#elif PATTERN == 8
  // A soft round shadow on the ground.
  float r = length(vUv - vec2(0.5)) * 2.0;
  fragColor = vec4(0.0, 0.0, 0.0, vColor.a * (1.0 - smoothstep(0.4, 1.0, r)));
  return;
#endif
#if UNLIT
  vec3 color = base;
#else
  vec3 color = base * (gl_FrontFacing ? vLightFront : vLightBack);
#endif
  fragColor = vec4(mix(color, uFogColor, vFog), vColor.a);
}
)";

// The phone's camera picture behind an AR scene: one triangle over the whole viewport (made
// from the vertex index, no buffers), the picture cropped to fill it without stretching
// (uCrop: the share of its width and height that shows). Row 0 of the picture is its top.
constexpr const char* kBackdropVertexShader = R"(uniform vec2 uCrop;
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  vUv = vec2(0.5) + vec2(0.5, -0.5) * p * uCrop;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
constexpr const char* kBackdropFragmentShader = R"(in vec2 vUv;
uniform sampler2D uPicture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uPicture, vUv).rgb, 1.0); }
)";

// The inverse transpose of the upper 3×3, column-major, for normals.
std::array<float, 9> NormalMatrix(const Mat4& m) {
  const float a = m.at(0, 0), b = m.at(0, 1), c = m.at(0, 2);
  const float d = m.at(1, 0), e = m.at(1, 1), f = m.at(1, 2);
  const float g = m.at(2, 0), h = m.at(2, 1), i = m.at(2, 2);
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (std::fabs(det) < 1e-12f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float k = 1.0f / det;
  // Cofactor matrix / det is the inverse transpose; stored by columns.
  return {(e * i - f * h) * k,  -(b * i - c * h) * k, (b * f - c * e) * k,
          -(d * i - f * g) * k, (a * i - c * g) * k,  -(a * f - c * d) * k,
          (d * h - e * g) * k,  -(a * h - b * g) * k, (a * e - b * d) * k};
}

constexpr GLuint kInstanceLocation = 3;

struct Box3 {
  Vec3 min, max;
};

/// The world box around a local box placed by `m`.
Box3 WorldBox(const Mat4& m, const Box3& local) {
  const Vec3 c = (local.min + local.max) * 0.5f, h = (local.max - local.min) * 0.5f;
  const Vec3 centre = m.TransformPoint(c);
  Vec3 extent;
  for (int r = 0; r < 3; ++r) {
    const float e =
        std::fabs(m.at(r, 0)) * h.x + std::fabs(m.at(r, 1)) * h.y + std::fabs(m.at(r, 2)) * h.z;
    (r == 0 ? extent.x : r == 1 ? extent.y : extent.z) = e;
  }
  return {centre - extent, centre + extent};
}

/// The six planes (a, b, c, d; inside where a x + b y + c z + d >= 0) of a
/// view-projection's clip volume.
std::array<std::array<float, 4>, 6> FrustumPlanes(const Mat4& vp) {
  std::array<std::array<float, 4>, 6> planes{};
  for (int i = 0; i < 3; ++i) {
    for (int side = 0; side < 2; ++side) {
      auto& p = planes[static_cast<size_t>(i * 2 + side)];
      const float sign = side == 0 ? 1.0f : -1.0f;
      for (int c = 0; c < 4; ++c) p[static_cast<size_t>(c)] = vp.at(3, c) + sign * vp.at(i, c);
    }
  }
  return planes;
}

bool Outside(const std::array<std::array<float, 4>, 6>& planes, const Box3& b) {
  for (const auto& p : planes) {
    // The box's corner furthest along the plane's normal.
    const float x = p[0] >= 0 ? b.max.x : b.min.x;
    const float y = p[1] >= 0 ? b.max.y : b.min.y;
    const float z = p[2] >= 0 ? b.max.z : b.min.z;
    if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0f) return true;
  }
  return false;
}

/// The pattern a texture name stands for; any other name is soft stripes.
int PatternOf(std::string_view texture) {
  static constexpr std::pair<std::string_view, int> kPatterns[] = {
      {"lanes", 2}, {"hazard", 3}, {"floorboards", 4}, {"paint", 5}, {"facade", 6}, {"street", 7}};
  for (const auto& [name, pattern] : kPatterns) {
    if (name == texture) return pattern;
  }
  return 1;
}

constexpr int kPatternPicture = 9;
// Meshes that do not bend and are no longer than this are drawn uncut.
constexpr float kWholeMeters = 40.0f;
constexpr int kPatternFloorboards = 4, kPatternPaint = 5, kPatternFacade = 6, kPatternStreet = 7,
              kPatternShadow = 8;

/// A stable value in [0, 1) for an integer, for varied but repeatable colours.
float Hash01(uint64_t n) {
  n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9ULL;
  n = (n ^ (n >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<float>((n ^ (n >> 31)) >> 40) / static_cast<float>(1ULL << 24);
}

/// How far a cat's or a person's legs swing: the animator's speed parameter
/// ("InputMagnitude", as the avatar sets it), or a run while in a running state.
float GaitOf(const GameObject& o, float& phase) {
  for (const Transform* t = &o.transform(); t != nullptr; t = t->Parent()) {
    const Animator* a = t->gameObject().GetComponent<Animator>();
    if (a == nullptr || !a->isActiveAndEnabled()) continue;
    float speed = a->GetFloat("InputMagnitude");
    if (a->CurrentState() == "Run") speed = std::max(speed, 1.0f);
    // About two strides a second at a walk, quicker as the animator plays faster.
    phase = a->StateTime() * 2.0f * kPi * 2.2f * std::max(a->speed, 0.0f);
    return Clamp(speed, 0.0f, 1.5f);
  }
  return 0.0f;
}

}  // namespace

/// Per-instance data, as the vertex shader reads it (locations 3 to 10).
struct SceneRenderer::Instance {
  std::array<float, 16> model;
  std::array<float, 9> normal;
  std::array<float, 4> color;
};

struct SceneRenderer::PendingObject {
  const GameObject* object;
  Mat4 parent;
};

struct SceneRenderer::GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
  Box3 bounds;
  bool closed = true;
  bool box = false;  // the box primitive: its bounds are its faces
  ~GpuMesh() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
  }
};

struct SceneRenderer::Program {
  GLuint id = 0;
  GLint viewProjection, cameraPosition, bend, twist, curvature, twistAmount, factor, offset,
      fogColor;
  uint64_t viewSetInFrame = 0;  // the frame whose view it was last given
  ~Program() { glDeleteProgram(id); }
};

/// What a draw sets besides its instances: items with equal states and
/// meshes are drawn together.
struct SceneRenderer::DrawState {
  bool bend = false, twist = false;
  float curvature = 0.0f, twistAmount = 0.0f, factor = 1.0f;
  bool unlit = false;
  int pattern = 0;
  Vec2 offset;
  bool cull = true;
  bool mirrored = false;  // the model turns the mesh inside out (a negative scale)
  GLuint texture = 0;     // the picture of a picture pattern
  auto Key() const {
    return std::tie(bend, twist, curvature, twistAmount, factor, unlit, pattern, offset.x, offset.y,
                    cull, mirrored, texture);
  }
  bool operator==(const DrawState& o) const { return Key() == o.Key(); }
  bool operator<(const DrawState& o) const { return Key() < o.Key(); }
};

struct SceneRenderer::Item {
  const GpuMesh* mesh;
  Mat4 model;
  Color color;
  DrawState state;
  float depth = 0.0f;                 // distance from the camera, for blending order
  const GameObject* owner = nullptr;  // null: the camera view
};

ViewInfo ViewOf(const Scene& scene) {
  ViewInfo view;
  if (const Camera* camera = Camera::Main(scene)) {
    view.position = camera->transform().Position();
    view.rotation = camera->transform().Rotation();
    view.fieldOfView = camera->fieldOfView;
    view.nearClip = camera->nearClipPlane;
    view.farClip = camera->farClipPlane;
    view.background = camera->backgroundColor;
    return view;
  }
  for (GameObject* o : scene.FindObjectsWithTag("MainCamera")) {
    if (!o->activeInHierarchy()) continue;
    view.position = o->transform().Position();
    view.rotation = o->transform().Rotation();
    return view;
  }
  return view;
}

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

/// A binary PPM (P6, 8 bits a channel), as morvelle-paint writes them.
Result<Picture> ReadPpm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{file.string() + ": cannot be read"};
  std::string magic;
  Picture p;
  int maxValue = 0;
  in >> magic >> p.width >> p.height >> maxValue;
  if (!in || magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0 || p.width > 4096 ||
      p.height > 4096) {
    return Error{file.string() + ": not a picture of 8-bit RGB (binary PPM) up to 4096 across"};
  }
  in.get();  // the one white-space character before the pixels
  p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(p.rgb.size())) {
    return Error{file.string() + ": the picture is cut short"};
  }
  return p;
}

}  // namespace

void SceneRenderer::SetImageDirs(std::vector<std::filesystem::path> dirs) {
  imageDirs_ = std::move(dirs);
#ifdef MORVELLE_BUILT_IMAGES_DIR
  imageDirs_.emplace_back(MORVELLE_BUILT_IMAGES_DIR);
#endif
}

GLuint SceneRenderer::TextureFor(const std::string& name) {
  if (auto it = textures_.find(name); it != textures_.end()) return it->second;
  GLuint id = 0;
  for (const std::filesystem::path& dir : imageDirs_) {
    const std::filesystem::path file = dir / (name + ".ppm");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    Result<Picture> picture = ReadPpm(file);
    if (!picture) {
      Log::Warning("front end: " + picture.error() + "; it is drawn as stripes");
      break;
    }
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, picture.value().width, picture.value().height, 0,
                 GL_RGB, GL_UNSIGNED_BYTE, picture.value().rgb.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    break;
  }
  textures_.emplace(name, id);
  return id;
}

SceneRenderer::SceneRenderer() { SetImageDirs({}); }
SceneRenderer::~SceneRenderer() {
  for (const auto& [name, id] : textures_) {
    if (id != 0) glDeleteTextures(1, &id);
  }
  if (instanceBuffer_ != 0) glDeleteBuffers(1, &instanceBuffer_);
  if (cameraTexture_ != 0) glDeleteTextures(1, &cameraTexture_);
  if (backdropVao_ != 0) glDeleteVertexArrays(1, &backdropVao_);
  if (backdropProgram_ != 0) glDeleteProgram(backdropProgram_);
}

Status SceneRenderer::Init() {
  Result<std::unique_ptr<Program>> plain = Build(0, false);
  if (!plain) return Error{plain.error()};
  programs_[0] = std::move(plain.value());
  glGenBuffers(1, &instanceBuffer_);
  Result<GLuint> backdrop = BuildProgram(kBackdropVertexShader, kBackdropFragmentShader);
  if (!backdrop) return Error{"camera picture " + backdrop.error()};
  backdropProgram_ = backdrop.value();
  backdropCrop_ = glGetUniformLocation(backdropProgram_, "uCrop");
  glUseProgram(backdropProgram_);
  glUniform1i(glGetUniformLocation(backdropProgram_, "uPicture"), 0);
  glUseProgram(0);
  // The core profile draws only with a vertex array bound, even one without attributes.
  glGenVertexArrays(1, &backdropVao_);
  return {};
}

unsigned SceneRenderer::CameraTexture() {
  if (cameraTexture_ == 0) {
    glGenTextures(1, &cameraTexture_);
    glBindTexture(GL_TEXTURE_2D, cameraTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  return cameraTexture_;
}

void SceneRenderer::ShowCameraPicture(int width, int height) {
  const bool shown = width > 0 && height > 0 && cameraTexture_ != 0;
  cameraWidth_ = shown ? width : 0;
  cameraHeight_ = shown ? height : 0;
}

void SceneRenderer::SetCameraPicture(const unsigned char* rgba, int width, int height) {
  if (rgba == nullptr || width <= 0 || height <= 0) {
    ShowCameraPicture(0, 0);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, CameraTexture());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  ShowCameraPicture(width, height);
}

void SceneRenderer::DrawCameraPicture(int width, int height) {
  // Cropped to the viewport's shape: the full width of a picture wider than the
  // viewport would leave bands, so the sides (or the top and bottom) are cut instead.
  const float viewAspect = static_cast<float>(width) / static_cast<float>(height);
  const float pictureAspect = static_cast<float>(cameraWidth_) / static_cast<float>(cameraHeight_);
  const float cropX = viewAspect < pictureAspect ? viewAspect / pictureAspect : 1.0f;
  const float cropY = viewAspect < pictureAspect ? 1.0f : pictureAspect / viewAspect;
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(backdropProgram_);
  glUniform2f(backdropCrop_, cropX, cropY);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, cameraTexture_);
  glBindVertexArray(backdropVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDepthMask(GL_TRUE);
  ++stats_.drawCalls;
  ++stats_.triangles;
}

Result<std::unique_ptr<SceneRenderer::Program>> SceneRenderer::Build(int pattern, bool unlit) {
  const std::string defines = "#define PATTERN " + std::to_string(pattern) + "\n#define UNLIT " +
                              (unlit ? "1" : "0") + "\n";
  Result<GLuint> built = BuildProgram(kVertexShader, kFragmentShader, defines);
  if (!built) return Error{built.error()};
  auto program = std::make_unique<Program>();
  program->id = built.value();
  const auto at = [&](const char* name) { return glGetUniformLocation(program->id, name); };
  Program& p = *program;
  p.viewProjection = at("uViewProjection");
  p.cameraPosition = at("uCameraPosition");
  p.bend = at("uBend");
  p.twist = at("uTwist");
  p.curvature = at("uCurvature");
  p.twistAmount = at("uTwistAmount");
  p.factor = at("uFactor");
  p.offset = at("uOffset");
  p.fogColor = at("uFogColor");
  if (const GLint image = at("uImage"); image >= 0) {
    glUseProgram(program->id);
    glUniform1i(image, 0);
    glUseProgram(0);
  }
  return program;
}

SceneRenderer::Program* SceneRenderer::ProgramFor(int pattern, bool unlit) {
  const int key = pattern * 2 + (unlit ? 1 : 0);
  auto it = programs_.find(key);
  if (it == programs_.end()) {
    Result<std::unique_ptr<Program>> built = Build(pattern, unlit);
    if (!built) Log::Error("front end: cannot draw a look: " + built.error());
    it = programs_.emplace(key, built ? std::move(built.value()) : nullptr).first;
  }
  Program* p = it->second.get();
  if (p != nullptr && p->viewSetInFrame != frame_) {
    glUseProgram(p->id);
    glUniformMatrix4fv(p->viewProjection, 1, GL_FALSE, viewProjection_.m.data());
    glUniform3f(p->cameraPosition, view_.position.x, view_.position.y, view_.position.z);
    glUniform3f(p->fogColor, view_.background.r, view_.background.g, view_.background.b);
    p->viewSetInFrame = frame_;
  }
  return p;
}

const SceneRenderer::GpuMesh* SceneRenderer::MeshFor(const std::string& primitive, Cells cells) {
  std::pair<std::string, Cells> key{primitive, cells};
  if (auto it = meshes_.find(key); it != meshes_.end()) return it->second.get();
  std::optional<MeshData> data = BuildPrimitive(primitive, key.second);
  if (!data) return nullptr;
  auto mesh = std::make_unique<GpuMesh>();
  mesh->closed = IsClosedPrimitive(primitive);
  mesh->box = primitive == "box";
  mesh->bounds = {Vec3{1e30f, 1e30f, 1e30f}, Vec3{-1e30f, -1e30f, -1e30f}};
  for (const Vertex& v : data->vertices) {
    Box3& b = mesh->bounds;
    b.min = {std::min(b.min.x, v.position.x), std::min(b.min.y, v.position.y),
             std::min(b.min.z, v.position.z)};
    b.max = {std::max(b.max.x, v.position.x), std::max(b.max.y, v.position.y),
             std::max(b.max.z, v.position.z)};
  }
  glGenVertexArrays(1, &mesh->vao);
  glGenBuffers(1, &mesh->vbo);
  glGenBuffers(1, &mesh->ebo);
  glBindVertexArray(mesh->vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data->vertices.size() * sizeof(Vertex)),
               data->vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(data->indices.size() * sizeof(uint32_t)),
               data->indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex, uv)));
  for (GLuint i = 0; i < 8; ++i) {
    glEnableVertexAttribArray(kInstanceLocation + i);
    glVertexAttribDivisor(kInstanceLocation + i, 1);
  }
  glBindVertexArray(0);
  mesh->indexCount = static_cast<GLsizei>(data->indices.size());
  const GpuMesh* raw = mesh.get();
  meshes_.emplace(std::move(key), std::move(mesh));
  return raw;
}

const std::vector<ModelPart>* SceneRenderer::PartsFor(const std::string& meshName) {
  auto it = models_.find(meshName);
  if (it == models_.end()) it = models_.emplace(meshName, ModelFor(meshName)).first;
  return it->second ? &*it->second : nullptr;
}

SceneRenderer::DrawState SceneRenderer::StateOf(const Material* m) {
  DrawState s;
  if (m == nullptr) return s;
  if (m->shader == "Bending") {
    s.factor = m->HasFloat(kBendFactor) ? m->GetFloat(kBendFactor) : 1.0f;
    s.curvature = m->GetFloat(kCurvature);
    s.twistAmount = m->GetFloat(kTwist);
    // A bend of nothing is left out, so that its meshes need no cells.
    s.bend = bendingOn_ && s.curvature * s.factor != 0.0f;
    s.twist = twistOn_ && s.twistAmount * s.factor != 0.0f;
    if (!s.bend) s.curvature = 0.0f;
    if (!s.twist) s.twistAmount = 0.0f;
    if (!s.bend && !s.twist) s.factor = 1.0f;
  }
  s.unlit = m->shader == "Unlit";
  // Textures are drawn as patterns by name, any other as stripes.
  if (!m->textures.empty()) {
    const std::string& name = m->textures.begin()->second;
    s.pattern = PatternOf(name);
    s.offset = m->GetTextureOffset(m->textures.begin()->first);
    // A name that is no pattern may be a picture in the image folders.
    if (s.pattern == 1) s.texture = TextureFor(name);
    if (s.texture != 0) s.pattern = kPatternPicture;
  }
  return s;
}

bool SceneRenderer::Culled(const Item& item) const {
  Box3 b = WorldBox(item.model, item.mesh->bounds);
  const DrawState& s = item.state;
  const Vec3 cam = view_.position;
  const float z0 = std::max(b.min.z - cam.z, 0.0f), z1 = std::max(b.max.z - cam.z, 0.0f);
  if (s.twist) {
    // Turned about the camera's z line by up to the angle at the far end: the
    // box's cross-section is somewhere within the circle through its far corner.
    const float dx = std::max(std::fabs(b.min.x - cam.x), std::fabs(b.max.x - cam.x));
    const float dy = std::max(std::fabs(b.min.y - cam.y), std::fabs(b.max.y - cam.y));
    const float r = std::sqrt(dx * dx + dy * dy);
    b.min.x = cam.x - r;
    b.max.x = cam.x + r;
    b.min.y = cam.y - r;
    b.max.y = cam.y + r;
  }
  if (s.bend) {
    const float k = s.curvature * s.factor;
    const float a = k * z0 * z0, c = k * z1 * z1;
    b.min.x += std::min(a, c);
    b.max.x += std::max(a, c);
  }
  return Outside(frustum_, b);
}

namespace {

// The screen in coarse cells for the hidden-object test (about 8 pixels
// each at 960×540; the test is in clip space, so any size works).
constexpr int kCoverWidth = 120, kCoverHeight = 68;

struct ScreenPoint {
  float x, y;  // in coarse cells
  float w;     // distance along the view (clip w)
};

/// A point projected into coarse cells; false when it is not in front of the eye.
bool Project(const Mat4& vp, Vec3 p, float nearW, ScreenPoint& out) {
  const float x = vp.at(0, 0) * p.x + vp.at(0, 1) * p.y + vp.at(0, 2) * p.z + vp.at(0, 3);
  const float y = vp.at(1, 0) * p.x + vp.at(1, 1) * p.y + vp.at(1, 2) * p.z + vp.at(1, 3);
  const float w = vp.at(3, 0) * p.x + vp.at(3, 1) * p.y + vp.at(3, 2) * p.z + vp.at(3, 3);
  if (!(w > nearW)) return false;
  out = {(x / w * 0.5f + 0.5f) * kCoverWidth, (y / w * 0.5f + 0.5f) * kCoverHeight, w};
  return true;
}

/// The eight corners of a local box placed by `m`, corner i having bit 0 for
/// x, bit 1 for y and bit 2 for z at the box's maximum.
std::array<Vec3, 8> Corners(const Mat4& m, const Box3& b) {
  std::array<Vec3, 8> c;
  for (int i = 0; i < 8; ++i) {
    c[static_cast<size_t>(i)] = m.TransformPoint(
        {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
  }
  return c;
}

}  // namespace

void SceneRenderer::CullHidden() {
  // Each coarse cell holds the distance beyond which something opaque covers
  // the whole cell. Only the faces of opaque boxes that neither bend nor twist
  // cover (what is drawn there is exactly the box), and a face covers a cell
  // only when the cell lies wholly inside the face's outline on the screen,
  // at the face's farthest distance: so an object counted hidden is hidden.
  cover_.assign(static_cast<size_t>(kCoverWidth) * kCoverHeight, 1e30f);
  const float nearW = std::max(view_.nearClip, 1e-3f);
  static constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  bool any = false;
  for (const Item& item : opaque_) {
    if (!item.mesh->box || item.state.bend || item.state.twist) continue;
    const std::array<Vec3, 8> corners = Corners(item.model, item.mesh->bounds);
    const Vec3 centre = item.model.TransformPoint({});
    for (const auto& face : kFaces) {
      Vec3 faceCentre;
      for (const int k : face) faceCentre = faceCentre + corners[static_cast<size_t>(k)] * 0.25f;
      // Faces turned away are covered by the faces in front of them.
      if (Dot(faceCentre - centre, view_.position - faceCentre) <= 0.0f) continue;
      std::array<ScreenPoint, 4> q;
      bool inFront = true;
      float farW = 0.0f;
      for (size_t k = 0; k < 4 && inFront; ++k) {
        inFront = Project(viewProjection_, corners[static_cast<size_t>(face[k])], nearW, q[k]);
        farW = std::max(farW, q[k].w);
      }
      if (!inFront) continue;
      // The outline's edges, oriented so that inside is where all are >= 0.
      float area = 0.0f;
      for (size_t k = 0; k < 4; ++k) {
        const ScreenPoint &a = q[k], &b = q[(k + 1) % 4];
        area += a.x * b.y - b.x * a.y;
      }
      if (std::fabs(area) < 1.0f) continue;  // less than a cell: covers none
      const float sign = area > 0.0f ? 1.0f : -1.0f;
      const auto inside = [&](float x, float y) {
        for (size_t k = 0; k < 4; ++k) {
          const ScreenPoint &a = q[k], &b = q[(k + 1) % 4];
          if (sign * ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) < 0.0f) return false;
        }
        return true;
      };
      float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
      for (const ScreenPoint& p : q) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      const int cx0 = std::max(0, static_cast<int>(std::floor(x0)));
      const int cx1 = std::min(kCoverWidth - 1, static_cast<int>(std::ceil(x1)));
      const int cy0 = std::max(0, static_cast<int>(std::floor(y0)));
      const int cy1 = std::min(kCoverHeight - 1, static_cast<int>(std::ceil(y1)));
      for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
          float& cell = cover_[static_cast<size_t>(cy) * kCoverWidth + static_cast<size_t>(cx)];
          if (farW >= cell) continue;
          const auto fx = static_cast<float>(cx), fy = static_cast<float>(cy);
          if (inside(fx, fy) && inside(fx + 1, fy) && inside(fx, fy + 1) &&
              inside(fx + 1, fy + 1)) {
            cell = farW;
            any = true;
          }
        }
      }
    }
  }
  if (!any) return;
  // An item is hidden when every cell its box touches is covered nearer than
  // the box's nearest point. Bent items are drawn elsewhere than their box.
  const auto hidden = [&](const Item& item) {
    if (item.state.bend || item.state.twist) return false;
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f, nearest = 1e30f;
    for (const Vec3& c : Corners(item.model, item.mesh->bounds)) {
      ScreenPoint p;
      if (!Project(viewProjection_, c, nearW, p)) return false;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      nearest = std::min(nearest, p.w);
    }
    const int cx0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int cx1 = std::min(kCoverWidth - 1, static_cast<int>(std::floor(x1)));
    const int cy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int cy1 = std::min(kCoverHeight - 1, static_cast<int>(std::floor(y1)));
    if (cx0 > cx1 || cy0 > cy1) return false;  // off the screen: the frustum test decides
    for (int cy = cy0; cy <= cy1; ++cy) {
      for (int cx = cx0; cx <= cx1; ++cx) {
        if (cover_[static_cast<size_t>(cy) * kCoverWidth + static_cast<size_t>(cx)] >= nearest) {
          return false;
        }
      }
    }
    return true;
  };
  for (std::vector<Item>* list : {&opaque_, &blended_}) {
    const auto end = std::remove_if(list->begin(), list->end(), hidden);
    stats_.hidden += static_cast<int>(list->end() - end);
    list->erase(end, list->end());
  }
}

void SceneRenderer::DrawRuns(std::vector<Item>& items, size_t begin, size_t end) {
  // Every instance of these items, in order, in one upload.
  instances_.clear();
  for (size_t i = begin; i < end; ++i) {
    const Item& item = items[i];
    instances_.push_back({item.model.m,
                          NormalMatrix(item.model),
                          {item.color.r, item.color.g, item.color.b, item.color.a}});
  }
  if (instances_.empty()) return;
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
  const auto bytes = static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance));
  if (bytes > instanceCapacity_) {
    instanceCapacity_ = std::max<GLsizeiptr>(bytes, instanceCapacity_ * 2);
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity_, nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, instances_.data());

  const DrawState* last = nullptr;
  const Program* program = nullptr;
  for (size_t i = begin; i < end;) {
    size_t j = i + 1;
    while (j < end && items[j].mesh == items[i].mesh && items[j].state == items[i].state) ++j;
    const DrawState& s = items[i].state;
    if (last == nullptr || s.pattern != last->pattern || s.unlit != last->unlit) {
      const Program* next = ProgramFor(s.pattern, s.unlit);
      if (next == nullptr) {
        i = j;
        continue;
      }
      if (next != program) {
        glUseProgram(next->id);
        program = next;
        last = nullptr;  // its uniforms are its own
      }
    }
    const Program& p = *program;
    if (last == nullptr || s.bend != last->bend || s.twist != last->twist ||
        s.curvature != last->curvature || s.twistAmount != last->twistAmount ||
        s.factor != last->factor) {
      glUniform1i(p.bend, s.bend ? 1 : 0);
      glUniform1i(p.twist, s.twist ? 1 : 0);
      glUniform1f(p.curvature, s.curvature);
      glUniform1f(p.twistAmount, s.twistAmount);
      glUniform1f(p.factor, s.factor);
    }
    if (s.pattern != 0 && (last == nullptr || s.offset != last->offset)) {
      glUniform2f(p.offset, s.offset.x, s.offset.y);
    }
    if (last == nullptr || s.cull != last->cull || s.mirrored != last->mirrored) {
      if (s.cull) {
        glEnable(GL_CULL_FACE);
      } else {
        glDisable(GL_CULL_FACE);
      }
    }
    // Triangles are wound so that (b - a) × (c - a) points out of the mesh;
    // the view's flip of z makes those clockwise on the screen.
    glFrontFace(s.mirrored ? GL_CCW : GL_CW);
    if (s.texture != 0 && (last == nullptr || s.texture != last->texture)) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, s.texture);
    }
    last = &s;

    const GpuMesh& mesh = *items[i].mesh;
    glBindVertexArray(mesh.vao);
    const auto stride = static_cast<GLsizei>(sizeof(Instance));
    const size_t base = (i - begin) * sizeof(Instance);
    for (GLuint c = 0; c < 4; ++c) {
      glVertexAttribPointer(kInstanceLocation + c, 4, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(base + c * 4 * sizeof(float)));
    }
    for (GLuint c = 0; c < 3; ++c) {
      glVertexAttribPointer(kInstanceLocation + 4 + c, 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(base + (16 + c * 3) * sizeof(float)));
    }
    glVertexAttribPointer(kInstanceLocation + 7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(base + 25 * sizeof(float)));
    const auto count = static_cast<GLsizei>(j - i);
    glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, count);
    ++stats_.drawCalls;
    stats_.triangles += mesh.indexCount / 3 * count;
    i = j;
  }
}

void SceneRenderer::AddShadows() {
  if (casters_.empty()) return;
  const GpuMesh* quad = MeshFor("quad", Cells{});
  for (const Caster& c : casters_) {
    // The top of whatever is under the feet (not the figure itself).
    const Item* ground = nullptr;
    float top = -1e30f;
    for (const Item& item : opaque_) {
      if (item.owner == c.object) continue;
      const Box3 b = WorldBox(item.model, item.mesh->bounds);
      if (c.feet.x < b.min.x || c.feet.x > b.max.x || c.feet.z < b.min.z || c.feet.z > b.max.z)
        continue;
      if (b.max.y > c.feet.y + 0.25f || b.max.y <= top) continue;
      top = b.max.y;
      ground = &item;
    }
    if (ground == nullptr) continue;
    // Lighter and wider the higher the figure is above the ground.
    const float lift = std::max(c.feet.y - top, 0.0f);
    const float fade = Clamp(1.0f - lift / 2.5f, 0.25f, 1.0f);
    Item shadow{quad,
                Mat4::Trs({c.feet.x, top + 0.015f, c.feet.z}, Quat::Euler(90, 0, 0),
                          Vec3{2, 2, 1} * (c.radius * (1.0f + 0.3f * lift))),
                {0, 0, 0, 0.5f * fade},
                ground->state};
    // On the ground's bend, so that it stays under the figure in the tunnel.
    shadow.state.pattern = kPatternShadow;
    shadow.state.unlit = false;
    shadow.state.cull = false;
    shadow.state.mirrored = false;
    shadow.depth = Distance(c.feet, view_.position);
    shadow.owner = c.object;
    blended_.push_back(shadow);
  }
}

void SceneRenderer::AddView(const GpuMesh* mesh, const Mat4& model, Color color, int pattern,
                            Vec2 offset) {
  if (mesh == nullptr) return;
  Item item{mesh, model, color, DrawState{}};
  item.state.pattern = pattern;
  item.state.offset = offset;
  item.state.cull = mesh->closed;
  if (Culled(item)) return;
  item.depth = Distance(model.TransformPoint({}), view_.position);
  opaque_.push_back(item);
}

void SceneRenderer::AddRoom() {
  const std::vector<RoomPlane> planes = SimulatedRoomPlanes();
  // The room's floor is the lowest upward plane; walls close it where the
  // profile has a wall, and a little beyond the floor elsewhere.
  const RoomPlane* floor = nullptr;
  for (const RoomPlane& p : planes) {
    if (p.alignment == PlaneAlignment::HorizontalUp &&
        (floor == nullptr || p.center.y < floor->center.y)) {
      floor = &p;
    }
  }
  if (floor == nullptr) return;
  const Vec2 fe = floor->extents;
  const float y0 = floor->center.y, height = 2.6f;
  float minX = floor->center.x - fe.x - 1.5f, maxX = floor->center.x + fe.x + 1.5f;
  float minZ = floor->center.z - fe.y - 1.5f, maxZ = floor->center.z + fe.y + 1.5f;
  for (const RoomPlane& p : planes) {
    if (p.alignment != PlaneAlignment::Vertical) continue;
    const Vec3 n = p.rotation * Vec3::Up();
    if (n.x > 0.9f) minX = p.center.x;
    if (n.x < -0.9f) maxX = p.center.x;
    if (n.z > 0.9f) minZ = p.center.z;
    if (n.z < -0.9f) maxZ = p.center.z;
  }
  // Just behind the detected planes, so that their outlines show over the room.
  constexpr float kBehind = 0.02f;
  minX -= kBehind, maxX += kBehind, minZ -= kBehind, maxZ += kBehind;
  const GpuMesh* quad = MeshFor("quad", Cells{4, 4, 1});
  const Vec3 c{(minX + maxX) / 2, y0 + height / 2, (minZ + maxZ) / 2};
  const float w = maxX - minX, d = maxZ - minZ;
  const Color boards{0.62f, 0.42f, 0.26f}, paint{0.86f, 0.82f, 0.74f}, ceiling{1.6f, 1.58f, 1.54f};
  const Vec2 floorAt{0, y0};
  AddView(quad, Mat4::Trs({c.x, y0 - kBehind, c.z}, Quat::Euler(90, 0, 0), {w, d, 1}), boards,
          kPatternFloorboards, floorAt);
  AddView(quad, Mat4::Trs({c.x, y0 + height, c.z}, Quat::Euler(-90, 0, 0), {w, d, 1}), ceiling,
          kPatternPaint, floorAt);
  AddView(quad, Mat4::Trs({c.x, c.y, maxZ}, Quat::Identity(), {w, height, 1}), paint, kPatternPaint,
          floorAt);
  AddView(quad, Mat4::Trs({c.x, c.y, minZ}, Quat::Euler(0, 180, 0), {w, height, 1}), paint,
          kPatternPaint, floorAt);
  AddView(quad, Mat4::Trs({minX, c.y, c.z}, Quat::Euler(0, -90, 0), {d, height, 1}), paint,
          kPatternPaint, floorAt);
  AddView(quad, Mat4::Trs({maxX, c.y, c.z}, Quat::Euler(0, 90, 0), {d, height, 1}), paint,
          kPatternPaint, floorAt);
  // A table by the far wall, to the right.
  const GpuMesh* box = MeshFor("box", Cells{});
  const Color wood{0.45f, 0.3f, 0.18f};
  const Vec3 table{std::min(maxX - 0.8f, floor->center.x + fe.x * 0.7f), y0, maxZ - 1.0f};
  AddView(box, Mat4::Trs(table + Vec3{0, 0.72f, 0}, Quat::Identity(), {1.1f, 0.04f, 0.65f}), wood,
          0, {});
  for (const float lx : {-0.5f, 0.5f}) {
    for (const float lz : {-0.27f, 0.27f}) {
      AddView(box, Mat4::Trs(table + Vec3{lx, 0.35f, lz}, Quat::Identity(), {0.05f, 0.7f, 0.05f}),
              wood, 0, {});
    }
  }
}

void SceneRenderer::AddStreet(bool buildings) {
  // The ground to the horizon, where the fog meets the sky.
  constexpr int kCells = 16;
  constexpr float kSide = 200.0f, kHalfCell = kSide / kCells / 2;
  const GpuMesh* plane = MeshFor("plane", Cells{kCells, 1, kCells});
  const float groundY = buildings ? -0.005f : -0.3f;
  // The phone stands in the middle of a cell, not on a corner: a corner right under it lies
  // in the eye's plane, where rasterisers differ on the clipped triangles' colours.
  AddView(plane,
          Mat4::Trs({view_.position.x + kHalfCell, groundY, view_.position.z + kHalfCell},
                    Quat::Identity(), {kSide, 1, kSide}),
          {0.62f, 0.6f, 0.57f}, kPatternStreet, {});
  if (!buildings) return;
  const GpuMesh* box = MeshFor("box", Cells{});
  for (const StreetBuilding& b : SimulatedStreetBuildings()) {
    const float tone = Hash01(b.id + 7);
    const Color wall{0.55f + 0.3f * tone, 0.5f + 0.22f * Hash01(b.id + 11),
                     0.45f + 0.2f * (1 - tone)};
    AddView(box, Mat4::Trs(b.center, b.rotation, b.size), wall, kPatternFacade, {});
  }
}

void SceneRenderer::Draw(const Scene& scene, int width, int height) {
  stats_ = {};
  view_ = ViewOf(scene);
  // In the AR scenes the phone's camera shows the room or the street: its picture where
  // there is one, else the simulated room or street.
  CameraScenery cameraView = CameraSceneryOf(scene);
  const bool picture = cameraView != CameraScenery::None && cameraWidth_ > 0;
  if (cameraView == CameraScenery::Room) view_.background = {0.78f, 0.75f, 0.7f, 1.0f};
  if (cameraView == CameraScenery::Street || cameraView == CameraScenery::Sky) {
    view_.background = {0.62f, 0.76f, 0.9f, 1.0f};
  }
  glViewport(0, 0, width, height);
  glClearColor(view_.background.r, view_.background.g, view_.background.b, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (programs_.empty() || width <= 0 || height <= 0) return;
  ++frame_;
  if (picture) {
    DrawCameraPicture(width, height);
    cameraView = CameraScenery::None;
  }

  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  viewProjection_ = Mat4::Perspective(view_.fieldOfView, aspect, view_.nearClip, view_.farClip) *
                    Mat4::View(view_.position, view_.rotation);
  frustum_ = FrustumPlanes(viewProjection_);
  bendingOn_ = Shader::IsKeywordEnabled("ENABLE_BENDING");
  twistOn_ = Shader::IsKeywordEnabled("ENABLE_TWIST");

  opaque_.clear();
  blended_.clear();
  casters_.clear();
  if (cameraView == CameraScenery::Room) AddRoom();
  if (cameraView == CameraScenery::Street) AddStreet(true);
  if (cameraView == CameraScenery::Sky) AddStreet(false);
  // Depth first from the roots, composing each object's matrix from its parent's.
  std::vector<PendingObject>& stack = stack_;
  stack.clear();
  for (auto it = scene.Roots().rbegin(); it != scene.Roots().rend(); ++it) {
    stack.push_back({*it, Mat4::Identity()});
  }
  while (!stack.empty()) {
    const PendingObject next = stack.back();
    stack.pop_back();
    const GameObject& o = *next.object;
    if (!o.activeInHierarchy() || o.IsDestroying()) continue;
    if (picture && StandsInForCameraPicture(o)) continue;
    const Transform& t = o.transform();
    const Mat4 world =
        next.parent * Mat4::Trs(t.LocalPosition(), t.LocalRotation(), t.LocalScale());
    for (const auto& children = t.Children(); const Transform* child : children) {
      stack.push_back({&child->gameObject(), world});
    }
    for (const MeshRenderer* r : o.GetComponents<MeshRenderer>()) {
      if (!r->isActiveAndEnabled()) continue;
      const std::vector<ModelPart>* parts = PartsFor(r->mesh);
      const Material* material = r->sharedMaterial();
      static const std::vector<ModelPart> kMissing = {
          ModelPart{"box", Mat4::Identity(), Color{1, 0, 1, 1}, false}};
      if (parts == nullptr) {
        if (warnedMeshes_.insert(r->mesh).second) {
          Log::Warning("front end: " + r->Describe() + " names the unknown mesh \"" + r->mesh +
                       "\"; it is drawn as a magenta box");
        }
        parts = &kMissing;
        material = nullptr;
      }
      const DrawState state = StateOf(material);
      const bool figure = r->mesh == "cat" || r->mesh == "person";
      float phase = 0.0f;
      const float gait = figure ? GaitOf(o, phase) : 0.0f;
      if (figure) {
        const float across = Vec3{world.at(0, 0), world.at(1, 0), world.at(2, 0)}.Magnitude();
        casters_.push_back(
            {&o, world.TransformPoint({}), (r->mesh == "cat" ? 0.55f : 0.45f) * across});
      }
      for (const ModelPart& part : *parts) {
        Mat4 model = world * part.local;
        if (part.swing != 0.0f && gait > 0.0f) {
          // A leg or an arm turns about its hip or shoulder.
          const float angle = part.swing * gait * 28.0f * std::sin(phase);
          model = world * Mat4::Translation(part.pivot) * Mat4::Rotation(Quat::Euler(angle, 0, 0)) *
                  Mat4::Translation(-part.pivot) * part.local;
        }
        // A mesh that bends is cut into cells of the bending size. Any other
        // stays whole (so that objects of many sizes share one mesh and one
        // draw), unless it is large: then into cells five times as long, so
        // that the fog (worked out per vertex) still thickens smoothly across it.
        const bool bends = state.bend || state.twist;
        const auto axis = [&](int c) {
          return Vec3{model.at(0, c), model.at(1, c), model.at(2, c)}.Magnitude();
        };
        Vec3 size{axis(0), axis(1), axis(2)};
        if (part.primitive == "plane") size = size * 10.0f;
        Cells cells;
        if (bends) {
          cells = CellsFor(part.primitive, {axis(0), axis(1), axis(2)});
        } else if (std::max({size.x, size.y, size.z}) > kWholeMeters) {
          cells = CellsFor(part.primitive, Vec3{axis(0), axis(1), axis(2)} * 0.2f);
        }
        const GpuMesh* mesh = MeshFor(part.primitive, cells);
        if (mesh == nullptr) continue;
        Color c = part.color;
        if (part.useMaterial && material != nullptr) {
          const Color base = material->GetColor();
          c = {base.r * c.r, base.g * c.g, base.b * c.b, base.a * c.a};
        } else if (part.useMaterial) {
          c = {0.8f * c.r, 0.8f * c.g, 0.8f * c.b, c.a};
        }
        Item item{mesh, model, c, state, 0.0f, &o};
        const float det =
            model.at(0, 0) * (model.at(1, 1) * model.at(2, 2) - model.at(1, 2) * model.at(2, 1)) -
            model.at(0, 1) * (model.at(1, 0) * model.at(2, 2) - model.at(1, 2) * model.at(2, 0)) +
            model.at(0, 2) * (model.at(1, 0) * model.at(2, 1) - model.at(1, 1) * model.at(2, 0));
        item.state.mirrored = det < 0.0f;
        // A flattened closed mesh (a zero scale) is drawn from both sides.
        item.state.cull = mesh->closed && det != 0.0f;
        if (Culled(item)) continue;
        item.depth = Distance(model.TransformPoint({}), view_.position);
        (c.a < 0.999f ? blended_ : opaque_).push_back(item);
      }
    }
  }

  AddShadows();
  CullHidden();

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  // Opaque items grouped by how they are drawn, then by mesh, so that each
  // group is one instanced draw; near before far within a group.
  std::sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
    if (!(a.state == b.state)) return a.state < b.state;
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    return a.depth < b.depth;
  });
  DrawRuns(opaque_, 0, opaque_.size());
  if (!blended_.empty()) {
    std::stable_sort(blended_.begin(), blended_.end(),
                     [](const Item& a, const Item& b) { return a.depth > b.depth; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    DrawRuns(blended_, 0, blended_.size());
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace morvelle::frontend
