// Draws Dear ImGui's draw data (the UI) with two programs: one for solid
// shapes (panels, buttons, frames), which samples no texture, and one for
// text and pictures. On a software rasteriser the texture fetch on every UI
// pixel was most of the UI's cost, and solid shapes are most of its pixels.
// Needs a current OpenGL 3.3 core / OpenGL ES 3.0 context from Init to destruction.
#pragma once

#include "platform/core/result.h"

struct ImDrawData;

namespace morvelle::frontend {

class UiRenderer {
 public:
  UiRenderer() = default;
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  /// Compiles the programs; fails with the GL log.
  Status Init();
  /// Draws over what is on the framebuffer; leaves blending and scissoring off.
  void Render(const ImDrawData& data);
  /// Draw calls of the last Render.
  int drawCalls() const { return drawCalls_; }

 private:
  unsigned solid_ = 0, textured_ = 0;
  int solidProjection_ = -1, texturedProjection_ = -1;
  unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
  int drawCalls_ = 0;
};

}  // namespace morvelle::frontend
