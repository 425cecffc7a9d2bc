/*
 * Turns the draw data Dear ImGui builds for a frame into OpenGL draw calls. Init links two
 * programs around one vertex shader and sets up a vertex array with one vertex and one index
 * buffer; Render refills those buffers for each command list and walks its commands in order.
 * Commands on the font atlas are cut into runs of solid and textured triangles, while commands
 * with another texture are drawn whole. Render draws nothing until Init has linked the solid
 * program.
 */
#include "frontend/ui_renderer.h"

#include <imgui.h>

#include <cstddef>
#include <string>

#include "frontend/gl_api.h"
#include "frontend/gl_program.h"

namespace morvelle::frontend {
namespace {

// Locations 0 to 2 must agree with PointAttributes and with the arrays enabled in Init.
constexpr const char* kVertexShader = R"(layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* kSolidShader = R"(in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

constexpr const char* kTexturedShader = R"(in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vColor * texture(uTexture, vUv); }
)";

Result<GLuint> Link(const char* fragment) {
  Result<GLuint> program = BuildProgram(kVertexShader, fragment);
  if (!program) return Error{"UI " + program.error()};
  return program;
}

// The vertex layout of ImDrawVert, starting `base` bytes into the buffer
// (a command's vertex offset: OpenGL ES 3.0 has no base vertex).
void PointAttributes(size_t base) {
  const auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, uv)));
  // The colour is four packed bytes; GL_TRUE normalises them, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(base + offsetof(ImDrawVert, col)));
}

}  // namespace

// The zero checks let an object whose Init never ran, or stopped partway, delete just what it
// made.
UiRenderer::~UiRenderer() {
  if (solid_ != 0) glDeleteProgram(solid_);
  if (textured_ != 0) glDeleteProgram(textured_);
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  if (ebo_ != 0) glDeleteBuffers(1, &ebo_);
}

Status UiRenderer::Init() {
  Result<GLuint> solid = Link(kSolidShader);
  if (!solid) return Error{solid.error()};
  solid_ = solid.value();
  Result<GLuint> textured = Link(kTexturedShader);
  if (!textured) return Error{textured.error()};
  textured_ = textured.value();
  solidProjection_ = glGetUniformLocation(solid_, "uProjection");
  texturedProjection_ = glGetUniformLocation(textured_, "uProjection");
  // A uniform is set on the program in use, hence the bind first. Unit 0 matches the GL_TEXTURE0
  // that Render activates, and the value stays with the program.
  glUseProgram(textured_);
  glUniform1i(glGetUniformLocation(textured_, "uTexture"), 0);
  glUseProgram(0);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The vertex array remembers this index buffer binding and the enabled attributes, but not the
  // GL_ARRAY_BUFFER binding, which is why Render binds vbo_ again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glBindVertexArray(0);
  return {};
}

void UiRenderer::Render(const ImDrawData& data) {
  drawCalls_ = 0;
  const float width = data.DisplaySize.x * data.FramebufferScale.x;
  const float height = data.DisplaySize.y * data.FramebufferScale.y;
  // Returning before any GL call leaves the state untouched, and an empty display never reaches
  // the divisions by its size below.
  if (solid_ == 0 || width <= 0.0f || height <= 0.0f || data.CmdListsCount == 0) return;

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has its own source factor of one so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5
  // * 0.5 = 0.75, where GL_SRC_ALPHA would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  // Window units to clip space, y down.
  const float l = data.DisplayPos.x, r = l + data.DisplaySize.x;
  const float t = data.DisplayPos.y, b = t + data.DisplaySize.y;
  // An orthographic projection, by columns.
  float projection[16] = {};
  // For an 800 by 600 display at the origin, x runs from -1 at 0 to 2/800 * 800 - 1 = 1 at 800,
  // and y from 1 at 0 to -1 at 600.
  projection[0] = 2.0f / (r - l);
  projection[5] = 2.0f / (t - b);
  projection[10] = -1.0f;
  projection[12] = (r + l) / (l - r);
  projection[13] = (t + b) / (b - t);
  projection[15] = 1.0f;
  glUseProgram(solid_);
  glUniformMatrix4fv(solidProjection_, 1, GL_FALSE, projection);
  glUseProgram(textured_);
  glUniformMatrix4fv(texturedProjection_, 1, GL_FALSE, projection);
  // Mirrors the program bound just above, so that draw switches only on a change; a glUseProgram
  // elsewhere in the loop would put it out of step.
  GLuint program = textured_;
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);

  const ImTextureID fontAtlas = ImGui::GetIO().Fonts->TexID;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const GLenum indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  const auto draw = [&](GLuint want, unsigned first, unsigned count) {
    if (count == 0) return;
    if (want != program) glUseProgram(program = want);
    // With an index buffer bound, the last argument is a byte offset: index 6 with two-byte
    // indices is byte 12.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), indexType,
                   reinterpret_cast<void*>(static_cast<size_t>(first) * sizeof(ImDrawIdx)));
    ++drawCalls_;
  };
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.VtxBuffer.Size * sizeof(ImDrawVert)),
                 list.VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(list.IdxBuffer.Size * sizeof(ImDrawIdx)),
                 list.IdxBuffer.Data, GL_STREAM_DRAW);
    // No real offset has this value, so the first command drawn from a list sets the attribute
    // pointers.
    size_t pointed = static_cast<size_t>(-1);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // ImDrawCallback_ResetRenderState is a marker, not a function, so it must not be called.
      // Commands with a callback carry no triangles to draw.
      if (cmd.UserCallback != nullptr) {
        // No callbacks of ours change the drawing state.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
        continue;
      }
      // Clip rectangles come in ImGui's units as left, top, right, bottom. At a framebuffer scale
      // of 2, x from 10 to 110 becomes pixels 20 to 220.
      const float x0 = (cmd.ClipRect.x - data.DisplayPos.x) * data.FramebufferScale.x;
      const float y0 = (cmd.ClipRect.y - data.DisplayPos.y) * data.FramebufferScale.y;
      const float x1 = (cmd.ClipRect.z - data.DisplayPos.x) * data.FramebufferScale.x;
      const float y1 = (cmd.ClipRect.w - data.DisplayPos.y) * data.FramebufferScale.y;
      if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
      // GL measures the scissor box from the bottom: in a 600-pixel-high framebuffer, rows 100 to
      // 150 start at 450. The test above also keeps negative sizes out, which glScissor rejects.
      glScissor(static_cast<GLint>(x0), static_cast<GLint>(height - y1),
                static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
      const size_t base = cmd.VtxOffset * sizeof(ImDrawVert);
      if (base != pointed) {
        PointAttributes(base);
        pointed = base;
      }
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.TextureId)));
      // The white pixel's coordinates mean something only in the atlas, so a picture is not
      // searched for solid triangles.
      if (cmd.TextureId != fontAtlas) {
        draw(textured_, cmd.IdxOffset, cmd.ElemCount);
        continue;
      }
      // Runs of solid triangles (every corner on the atlas's white pixel) and
      // of text, in their order, each with its own program.
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      const auto solid = [&](unsigned i) {
        const ImVec2 uv = vtx[idx[i]].uv;
        // An exact comparison is enough: a triangle that misses it goes to the textured program,
        // which multiplies by the texel and so draws a white one in the same colour.
        return uv.x == white.x && uv.y == white.y;
      };
      unsigned runStart = 0;
      bool runSolid = true;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const bool s = solid(i) && solid(i + 1) && solid(i + 2);
        if (i == 0) {
          runSolid = s;
        } else if (s != runSolid) {
          // With two solid triangles followed by two of text, the change is seen at i = 6: indices
          // 0 to 5 are drawn solid, and the six left are drawn after the loop.
          draw(runSolid ? solid_ : textured_, cmd.IdxOffset + runStart, i - runStart);
          runStart = i;
          runSolid = s;
        }
      }
      draw(runSolid ? solid_ : textured_, cmd.IdxOffset + runStart, cmd.ElemCount - runStart);
    }
  }
  // Face culling and the depth test stay off and the viewport stays as set here. Unbinding the
  // vertex array keeps later index buffer binds from altering it.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace morvelle::frontend
