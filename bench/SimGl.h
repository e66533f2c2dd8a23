// The two OpenGL calls the simulator benchmark makes itself, kept apart from the host's GL
// header, whose names the system's GL header defines as macros.
#pragma once

#include <string>

namespace quarnel::bench {

void FinishGl();
std::string GlRendererString();

}  // namespace quarnel::bench
