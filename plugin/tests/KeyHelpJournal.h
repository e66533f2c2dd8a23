// The host's journal of one key help line: the calls of one drawing pass, in order.
#pragma once

#include <string>
#include <vector>

namespace quarnel_test {

// For a line `text` in a view of `size` ("W, H") starting at `xy` ("x, y").
inline std::vector<std::string> KeyHelpPass(const std::string& text, const std::string& size,
                                            const std::string& xy) {
  return {"services.GetMainForm()",
          "mainform.GetViewControl()",
          "services.GetMainForm()",
          "mainform.GetViewControl()",
          "Vxgltext.VxTextResetSettings()",
          "Vxgltext.VxTextSetFontName(\"MSP\u30B4\u30B7\u30C3\u30AF\")",
          "Vxgltext.VxTextSetFontSize(24)",
          "Vxgltext.VxTextSetFontColor(255)",
          "Vxgltext.VxText2DModeBegin(" + size + ")",
          "Vxgltext.VxTextSetAlignment(1)",
          "Vxgltext.VxTextStartFrom(" + xy + ")",
          "Vxgltext.VxTextOut(\"" + text + "\")",
          "Vxgltext.VxText2DModeEnd()",
          "Gl.glEnable(0x0B50)",
          "Gl.glDisable(0x0B57)"};
}

}  // namespace quarnel_test
