#include "frontend/scene_renderer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/gl_api.h"
#include "frontend/mesh_builder.h"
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

// Shaders start after the target's version line (gl_api.h).
constexpr const char* kVertexShader = R"(layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
uniform vec3 uCameraPosition;
uniform bool uBend;
uniform bool uTwist;
uniform float uCurvature;
uniform float uTwistAmount;
uniform float uFactor;
out vec3 vNormal;
out vec3 vWorld;
out vec3 vFlat;
out vec2 vUv;
void main() {
  vec3 p = (uModel * vec4(aPosition, 1.0)).xyz;
  vFlat = p;
  vec3 n = normalize(uNormalMatrix * aNormal);
  float z = max(p.z - uCameraPosition.z, 0.0);
  if (uTwist) {
    float a = uTwistAmount * uFactor * z;
    mat2 turn = mat2(cos(a), sin(a), -sin(a), cos(a));
    p.xy = uCameraPosition.xy + turn * (p.xy - uCameraPosition.xy);
    n.xy = turn * n.xy;
  }
  if (uBend) p.x += uCurvature * uFactor * z * z;
  vNormal = n;
  vWorld = p;
  vUv = aUv;
  gl_Position = uViewProjection * vec4(p, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(in vec3 vNormal;
in vec3 vWorld;
in vec3 vFlat;
in vec2 vUv;
uniform vec4 uColor;
uniform bool uUnlit;
uniform int uPattern;
uniform vec2 uOffset;
uniform vec3 uCameraPosition;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
  vec3 base = uColor.rgb;
  if (uPattern == 1) {
    float s = fract((vUv.y + uOffset.y) * 6.0 + (vUv.x + uOffset.x) * 2.0);
    base *= 0.8 + 0.2 * smoothstep(0.35, 0.5, s) * (1.0 - smoothstep(0.85, 1.0, s));
  } else if (uPattern == 2 && vNormal.y > 0.5) {
    // Lane lines on the floor's top: between the five lanes at x = -2..2
    // and along their outer edges (world x before bending).
    float d = abs(fract(vFlat.x) - 0.5);  // 0 halfway between lane centres
    float line = (1.0 - smoothstep(0.03, 0.05, d)) * step(abs(vFlat.x), 2.6);
    base = mix(base, vec3(0.92, 0.9, 0.8), line);
  } else if (uPattern == 3) {
    // Hazard stripes, 0.25 wide, across the object (world units before bending).
    float s = fract((vFlat.x + vFlat.y) * 2.0);
    base *= s < 0.5 ? 1.0 : 0.12;
  }
  vec3 color = base;
  if (!uUnlit) {
    vec3 n = normalize(gl_FrontFacing ? vNormal : -vNormal);
    vec3 sun = normalize(vec3(0.35, 0.85, -0.4));
    float diffuse = max(dot(n, sun), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    color = base * (0.62 * diffuse + mix(vec3(0.22, 0.2, 0.2), vec3(0.42, 0.45, 0.5), sky));
  }
  float fog = 1.0 - exp(-0.004 * distance(vWorld, uCameraPosition));
  fragColor = vec4(mix(color, uFogColor, fog), uColor.a);
}
)";

GLuint Compile(GLenum kind, const char* source, std::string& log) {
  const GLuint shader = glCreateShader(kind);
  const auto sources = ShaderSources(source);
  glShaderSource(shader, 2, sources.data(), nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    log = text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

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

}  // namespace

struct SceneRenderer::GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
  ~GpuMesh() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
  }
};

struct SceneRenderer::Program {
  GLuint id = 0;
  GLint model, normalMatrix, viewProjection, cameraPosition, bend, twist, curvature, twistAmount,
      factor, color, unlit, pattern, offset, fogColor;
  ~Program() { glDeleteProgram(id); }
};

struct SceneRenderer::Item {
  const GpuMesh* mesh;
  Mat4 model;
  Color color;
  const Material* material;  // null: the default look
  float depth;               // distance from the camera, for blending order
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

SceneRenderer::SceneRenderer() = default;
SceneRenderer::~SceneRenderer() = default;

Status SceneRenderer::Init() {
  std::string log;
  const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, log);
  if (vs == 0) return Error{"vertex shader: " + log};
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, log);
  if (fs == 0) {
    glDeleteShader(vs);
    return Error{"fragment shader: " + log};
  }
  auto program = std::make_unique<Program>();
  program->id = glCreateProgram();
  glAttachShader(program->id, vs);
  glAttachShader(program->id, fs);
  glLinkProgram(program->id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program->id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetProgramInfoLog(program->id, sizeof text, nullptr, text);
    return Error{std::string("shader link: ") + text};
  }
  const auto at = [&](const char* name) { return glGetUniformLocation(program->id, name); };
  Program& p = *program;
  p.model = at("uModel");
  p.normalMatrix = at("uNormalMatrix");
  p.viewProjection = at("uViewProjection");
  p.cameraPosition = at("uCameraPosition");
  p.bend = at("uBend");
  p.twist = at("uTwist");
  p.curvature = at("uCurvature");
  p.twistAmount = at("uTwistAmount");
  p.factor = at("uFactor");
  p.color = at("uColor");
  p.unlit = at("uUnlit");
  p.pattern = at("uPattern");
  p.offset = at("uOffset");
  p.fogColor = at("uFogColor");
  program_ = std::move(program);
  return {};
}

const SceneRenderer::GpuMesh* SceneRenderer::MeshFor(const std::string& primitive, Vec3 scale) {
  std::pair<std::string, Cells> key{primitive, CellsFor(primitive, scale)};
  if (auto it = meshes_.find(key); it != meshes_.end()) return it->second.get();
  std::optional<MeshData> data = BuildPrimitive(primitive, key.second);
  if (!data) return nullptr;
  auto mesh = std::make_unique<GpuMesh>();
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

void SceneRenderer::DrawItem(const Item& item) {
  const Program& p = *program_;
  const Material* m = item.material;
  const bool bending = m != nullptr && m->shader == "Bending";
  glUniformMatrix4fv(p.model, 1, GL_FALSE, item.model.m.data());
  glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, NormalMatrix(item.model).data());
  glUniform1i(p.bend, bending && Shader::IsKeywordEnabled("ENABLE_BENDING") ? 1 : 0);
  glUniform1i(p.twist, bending && Shader::IsKeywordEnabled("ENABLE_TWIST") ? 1 : 0);
  if (bending) {
    glUniform1f(p.curvature, m->GetFloat(kCurvature));
    glUniform1f(p.twistAmount, m->GetFloat(kTwist));
    glUniform1f(p.factor, m->HasFloat(kBendFactor) ? m->GetFloat(kBendFactor) : 1.0f);
  }
  glUniform4f(p.color, item.color.r, item.color.g, item.color.b, item.color.a);
  glUniform1i(p.unlit, m != nullptr && m->shader == "Unlit" ? 1 : 0);
  // Textures are drawn as patterns: "lanes" and "hazard" by name, any other as stripes.
  int pattern = 0;
  if (m != nullptr && !m->textures.empty()) {
    const std::string& texture = m->textures.begin()->second;
    pattern = texture == "lanes" ? 2 : texture == "hazard" ? 3 : 1;
  }
  glUniform1i(p.pattern, pattern);
  if (pattern != 0) {
    const Vec2 offset = m->GetTextureOffset(m->textures.begin()->first);
    glUniform2f(p.offset, offset.x, offset.y);
  }
  glBindVertexArray(item.mesh->vao);
  glDrawElements(GL_TRIANGLES, item.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
  ++stats_.drawCalls;
  stats_.triangles += item.mesh->indexCount / 3;
}

void SceneRenderer::Draw(const Scene& scene, int width, int height) {
  stats_ = {};
  view_ = ViewOf(scene);
  glViewport(0, 0, width, height);
  glClearColor(view_.background.r, view_.background.g, view_.background.b, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!program_ || width <= 0 || height <= 0) return;

  std::vector<Item> opaque, blended;
  // Depth first from the roots, composing each object's matrix from its parent's.
  struct Pending {
    const GameObject* object;
    Mat4 parent;
  };
  std::vector<Pending> stack;
  for (auto it = scene.Roots().rbegin(); it != scene.Roots().rend(); ++it) {
    stack.push_back({*it, Mat4::Identity()});
  }
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    const GameObject& o = *next.object;
    if (!o.activeInHierarchy() || o.IsDestroying()) continue;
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
      for (const ModelPart& part : *parts) {
        const Mat4 model = world * part.local;
        const auto axis = [&](int c) {
          return Vec3{model.at(0, c), model.at(1, c), model.at(2, c)}.Magnitude();
        };
        const GpuMesh* mesh = MeshFor(part.primitive, {axis(0), axis(1), axis(2)});
        if (mesh == nullptr) continue;
        Color c = part.color;
        if (part.useMaterial && material != nullptr) {
          const Color base = material->GetColor();
          c = {base.r * c.r, base.g * c.g, base.b * c.b, base.a * c.a};
        } else if (part.useMaterial) {
          c = {0.8f * c.r, 0.8f * c.g, 0.8f * c.b, c.a};
        }
        const float depth = Distance(model.TransformPoint({}), view_.position);
        (c.a < 0.999f ? blended : opaque).push_back({mesh, model, c, material, depth});
      }
    }
  }

  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const Mat4 viewProjection =
      Mat4::Perspective(view_.fieldOfView, aspect, view_.nearClip, view_.farClip) *
      Mat4::View(view_.position, view_.rotation);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Drawn from both sides: the tunnel is seen from inside, planes from below.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(program_->id);
  glUniformMatrix4fv(program_->viewProjection, 1, GL_FALSE, viewProjection.m.data());
  glUniform3f(program_->cameraPosition, view_.position.x, view_.position.y, view_.position.z);
  glUniform3f(program_->fogColor, view_.background.r, view_.background.g, view_.background.b);
  for (const Item& item : opaque) DrawItem(item);
  if (!blended.empty()) {
    std::sort(blended.begin(), blended.end(),
              [](const Item& a, const Item& b) { return a.depth > b.depth; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Item& item : blended) DrawItem(item);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace morvelle::frontend
