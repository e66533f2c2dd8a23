// The host's text overlay (module Vxgltext of package VxGL): draws lines of text over a 3-D view.
// A pass sets the font and colour, enters the 2-D mode with the view's size, places and writes
// the text, and leaves the 2-D mode again.
#pragma once

#include <cstdint>

#include "System.h"
#include "VxApi.h"

namespace Vxgltext {

using VxPluginCore::UnicodeString;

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
VX_API void VxText2DModeEnd();

}  // namespace Vxgltext
