// OpenGL through the host's bindings (module Gl of package VxCore): function variables that the
// host points at its GL implementation.
#pragma once

#include <cstdint>

#include "VxApi.h"

namespace Gl {

using GLenum = std::uint32_t;
using TglCapability = void (*)(GLenum Capability);

inline constexpr GLenum GL_LIGHTING = 0x0B50;
inline constexpr GLenum GL_COLOR_MATERIAL = 0x0B57;

extern VX_API TglCapability glEnable;
extern VX_API TglCapability glDisable;

}  // namespace Gl
