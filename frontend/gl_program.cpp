/*
 * Builds a GL program from two shader bodies: both stages are compiled with the same defines,
 * linked, and returned as a program the caller then owns. It needs a current GL context. A failure
 * returns the driver's log and leaves no shader or program object behind.
 */
#include "frontend/gl_program.h"

namespace morvelle::frontend {
namespace {

GLuint Compile(GLenum kind, const std::string& defines, const char* body, std::string& log) {
  const GLuint shader = glCreateShader(kind);
  // GLSL wants the version line before anything else, so the defines go after it. The null lengths
  // argument makes GL read each part up to its terminating zero.
  const char* parts[] = {kShaderPrelude, defines.c_str(), body};
  glShaderSource(shader, 3, parts, nullptr);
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

}  // namespace

Result<GLuint> BuildProgram(const char* vertexBody, const char* fragmentBody,
                            const std::string& defines) {
  std::string log;
  const GLuint vs = Compile(GL_VERTEX_SHADER, defines, vertexBody, log);
  if (vs == 0) return Error{"vertex shader: " + log};
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, defines, fragmentBody, log);
  if (fs == 0) {
    glDeleteShader(vs);
    return Error{"fragment shader: " + log};
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Attached shaders are only marked for deletion here and go away with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetProgramInfoLog(program, sizeof text, nullptr, text);
    glDeleteProgram(program);
    return Error{std::string("shader link: ") + text};
  }
  return program;
}

}  // namespace morvelle::frontend
