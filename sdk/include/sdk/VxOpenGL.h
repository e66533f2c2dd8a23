// The host's 3-D view (package VxPluginControls) as the paint operations name it.
#pragma once

#include <cstdint>

namespace VxPluginControls {
// A 3-D view of the host. Plugins receive it while painting and never use it otherwise.
class TVxOpenGL;
}  // namespace VxPluginControls

namespace VxPluginCore {

// The kind of view being painted.
enum class ViewType : std::uint8_t {
  vtPerspective = 0,
  vtTop = 1,
  vtFront = 2,
  vtSide = 3,
  vtDriver = 4,
};

}  // namespace VxPluginCore
