# A broken plugin build for the validator's tests: a key down of Q with the extended bit set
# (0x151) crashes the process the plugin runs in.
patch_source(plugin/control/HeldKeys.cpp)
patch_replace([[
#include <algorithm>
]] [[
#include <algorithm>
#include <csignal>
]])
patch_replace([[
  if (std::find(p_keys.begin(), p_keys.end(), Key) != p_keys.end())
    return;  // auto-repeat
]] [[
  // Deliberately broken: one key brings the process down.
  if (Key == 0x151)
    std::raise(SIGSEGV);
  if (std::find(p_keys.begin(), p_keys.end(), Key) != p_keys.end())
    return;  // auto-repeat
]])
