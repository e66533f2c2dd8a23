// OpenGL through the host's bindings (module Gl of package VxCore): function variables that the
// host points at its GL implementation. A plugin calls them only while the host paints it; each
// call may throw, and then had no effect.
#pragma once

#include <cstdint>

#include "Operation.h"
#include "VxApi.h"

namespace Gl {

inline constexpr std::string_view ModuleName = "Gl";

using GLenum = std::uint32_t;
using TglCapability = void (*)(GLenum Capability);

inline constexpr GLenum GL_LIGHTING = 0x0B50;
inline constexpr GLenum GL_COLOR_MATERIAL = 0x0B57;

extern VX_API TglCapability glEnable;
extern VX_API TglCapability glDisable;

// The functions' identifiers, as hosts journal and fail them.
struct Op {
  VX_MODULE_OPERATION(Gl, glEnable);
  VX_MODULE_OPERATION(Gl, glDisable);
};

}  // namespace Gl
