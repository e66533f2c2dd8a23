// The keys currently held, in the order they went down, kept from the host's key events.
#include <algorithm>

#include "QuarnelPluginMain.h"

namespace Quarnel {

void TQuarnelPlugin::OnKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
  if (std::find(p_keys.begin(), p_keys.end(), Key) != p_keys.end())
    return;  // auto-repeat
  p_keys.push_back(Key);
}

void TQuarnelPlugin::OnKeyUp(TObject*, std::uint16_t& Key, TShiftState) {
  auto held = std::find(p_keys.begin(), p_keys.end(), Key);
  if (held != p_keys.end())
    p_keys.erase(held);
}

}  // namespace Quarnel
