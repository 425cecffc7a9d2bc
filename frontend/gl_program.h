// Shader programs of the drawing code: each shader is the target's version line (gl_api.h),
// optional #define lines, then the shader's own text, so one text serves OpenGL 3.3 core and
// OpenGL ES 3.0.
#pragma once

#include <string>

#include "frontend/gl_api.h"
#include "platform/core/result.h"

namespace morvelle::frontend {

/// Compiles and links a vertex and a fragment shader with the same `defines`; the error names
/// the stage that failed and holds the driver's log.
Result<GLuint> BuildProgram(const char* vertexBody, const char* fragmentBody,
                            const std::string& defines = {});

}  // namespace morvelle::frontend
