# A broken plugin build for the validator's tests: a key down of W with the extended bit set
# (0x157) while another key is held never returns.
patch_source(plugin/control/HeldKeys.cpp)
patch_replace([[
#include <algorithm>
]] [[
#include <algorithm>
#include <chrono>
#include <thread>
]])
patch_replace([[
  if (std::find(p_keys.begin(), p_keys.end(), Key) != p_keys.end())
    return;  // auto-repeat
]] [[
  // Deliberately broken: one key, pressed while another is held, never returns.
  while (Key == 0x157 && !p_keys.empty())
    std::this_thread::sleep_for(std::chrono::seconds(1));
  if (std::find(p_keys.begin(), p_keys.end(), Key) != p_keys.end())
    return;  // auto-repeat
]])
