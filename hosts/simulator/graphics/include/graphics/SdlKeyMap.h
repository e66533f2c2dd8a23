// The window's keys as the host reports them: SDL's key codes and modifiers mapped to Windows
// virtual-key codes and the host's shift state.
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Keysym;

namespace quarnel::simulator {

// SDL's key to the Windows virtual-key code the host reports, or none for keys it has no code for.
std::optional<std::uint16_t> VirtualKey(const SDL_Keysym& key);
// SDL's modifier state as the host's shift state.
std::uint16_t ShiftState(std::uint16_t sdlModifiers);

}  // namespace quarnel::simulator
