// The OpenGL API of the target: OpenGL 3.3 core through libepoxy on the
// desktop, OpenGL ES 3.0 (WebGL 2) in the browser. Drawing code includes this
// instead of a GL header, and builds its shaders after kShaderPrelude
// (gl_program.h), so one renderer and one set of shaders serve both.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace morvelle::frontend {

/// The version line (and, in GLSL ES, the default precisions) that starts every shader of
/// the target; shader texts themselves begin after it.
#if defined(__EMSCRIPTEN__)
inline constexpr const char* kGlslVersion = "#version 300 es";
inline constexpr const char* kShaderPrelude =
    "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
inline constexpr const char* kGlslVersion = "#version 330 core";
inline constexpr const char* kShaderPrelude = "#version 330 core\n";
#endif

}  // namespace morvelle::frontend

#if defined(__EMSCRIPTEN__)
/// OpenGL ES has only the float form.
inline void glClearDepth(double depth) { glClearDepthf(static_cast<float>(depth)); }
#endif
