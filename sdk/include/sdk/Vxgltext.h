// The host's text overlay (module Vxgltext of package VxGL): draws lines of text over a 3-D view.
// A pass sets the font and colour, enters the 2-D mode with the view's size, places and writes
// the text, and leaves the 2-D mode again. A plugin makes these calls only while the host paints
// it (IVxOpenGLPlugin::PaintHUD). Each of them may throw, and then had no effect; a pass that
// entered the 2-D mode leaves it again before it lets such an error pass on.
#pragma once

#include <cstdint>

#include "Operation.h"
#include "System.h"
#include "VxApi.h"

namespace Vxgltext {

using VxPluginCore::UnicodeString;

inline constexpr std::string_view ModuleName = "Vxgltext";

// 32-bit colour: lowest byte red, then green, then blue.
using TVxColor = std::uint32_t;

// Horizontal placement of a line relative to the start point.
enum alignmentType : std::uint8_t {
  alLeft = 0,    // the line starts at x
  alCenter = 1,  // the line is centred on x
  alRight = 2,   // the line ends at x
};

// Back to the default font, size, colour and alignment.
VX_API void VxTextResetSettings();
VX_API void VxTextSetFontName(const UnicodeString& Name);
// Font size in pixels.
VX_API void VxTextSetFontSize(std::int32_t Size);
VX_API void VxTextSetFontColor(TVxColor Colour);
// Enters the 2-D mode over a view of Width x Height pixels.
VX_API void VxText2DModeBegin(std::int32_t Width, std::int32_t Height);
VX_API void VxTextSetAlignment(alignmentType Alignment);
// Start point of the next line, in the 2-D mode's pixel coordinates.
VX_API void VxTextStartFrom(double X, double Y);
VX_API void VxTextOut(const UnicodeString& Text);
// Leaves the 2-D mode; also the one call to make after an error inside it.
VX_API void VxText2DModeEnd();

// The functions' identifiers, as hosts journal and fail them.
struct Op {
  VX_MODULE_OPERATION(Vxgltext, VxTextResetSettings);
  VX_MODULE_OPERATION(Vxgltext, VxTextSetFontName);
  VX_MODULE_OPERATION(Vxgltext, VxTextSetFontSize);
  VX_MODULE_OPERATION(Vxgltext, VxTextSetFontColor);
  VX_MODULE_OPERATION(Vxgltext, VxText2DModeBegin);
  VX_MODULE_OPERATION(Vxgltext, VxTextSetAlignment);
  VX_MODULE_OPERATION(Vxgltext, VxTextStartFrom);
  VX_MODULE_OPERATION(Vxgltext, VxTextOut);
  VX_MODULE_OPERATION(Vxgltext, VxText2DModeEnd);
};

}  // namespace Vxgltext
