// The two OpenGL calls the simulator benchmark makes itself, apart from the host's GL header,
// whose names the system's GL header defines as macros.
#include "SimGl.h"

#include <GL/gl.h>

#include <string>

namespace quarnel::bench {

void FinishGl() {
  glFinish();
}

std::string GlRendererString() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? std::string(name) : std::string("?");
}

}  // namespace quarnel::bench
