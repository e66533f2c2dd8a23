// SDL's keys as the host reports them to plugins: Windows virtual-key codes and shift states.
#include <SDL.h>
#include <gtest/gtest.h>

#include "graphics/SdlKeyMap.h"
#include "sdk/HostEvents.h"

namespace quarnel::simulator {
namespace {

struct TKeyCase {
  SDL_Keycode Sdl;
  int Code;  // -1: none
};

TEST(InputTest, KeysBecomeVirtualKeyCodes) {
  // Letters show why a table is needed: SDLK_a is 97, lowercase ASCII, while the virtual key is
  // 'A', 65. Left and right Shift share 16, as both Ctrl keys share 17, so the side is lost.
  const TKeyCase cases[] = {
      {SDLK_LEFT, 37},   {SDLK_UP, 38},       {SDLK_RIGHT, 39},     {SDLK_DOWN, 40},
      {SDLK_a, 'A'},     {SDLK_d, 'D'},       {SDLK_q, 'Q'},        {SDLK_z, 'Z'},
      {SDLK_0, '0'},     {SDLK_9, '9'},       {SDLK_LSHIFT, 16},    {SDLK_RSHIFT, 16},
      {SDLK_LCTRL, 17},  {SDLK_RCTRL, 17},    {SDLK_LALT, 18},      {SDLK_ESCAPE, 27},
      {SDLK_RETURN, 13}, {SDLK_SPACE, 32},    {SDLK_TAB, 9},        {SDLK_BACKSPACE, 8},
      {SDLK_PAGEUP, 33}, {SDLK_PAGEDOWN, 34}, {SDLK_HOME, 36},      {SDLK_END, 35},
      {SDLK_F1, 112},    {SDLK_F12, 123},     {SDLK_KP_5, 101},     {SDLK_DELETE, 46},
      {SDLK_COMMA, 188}, {SDLK_MINUS, 189},   {SDLK_AUDIOMUTE, -1},
  };
  for (const TKeyCase& c : cases) {
    // Zeroed apart from sym, so the expected code has to follow from the keycode without a
    // scancode or modifiers.
    SDL_Keysym key{};
    key.sym = c.Sdl;
    const auto code = VirtualKey(key);
    if (c.Code < 0) {
      EXPECT_FALSE(code.has_value()) << SDL_GetKeyName(c.Sdl);
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional; a missing code
      // ends the test here.
      ASSERT_TRUE(code.has_value()) << SDL_GetKeyName(c.Sdl);
      EXPECT_EQ(*code, c.Code) << SDL_GetKeyName(c.Sdl);
    }
  }
}

TEST(InputTest, ModifiersBecomeTheShiftState) {
  using namespace VxPluginCore;
  EXPECT_EQ(ShiftState(KMOD_NONE), 0);
  EXPECT_EQ(ShiftState(KMOD_LSHIFT), ShiftBit(ssShift));
  EXPECT_EQ(ShiftState(KMOD_RSHIFT | KMOD_RCTRL), ShiftBit(ssShift) | ShiftBit(ssCtrl));
  // Num Lock is a lock, not a held modifier, so it must add no bit to Alt's.
  EXPECT_EQ(ShiftState(KMOD_LALT | KMOD_NUM), ShiftBit(ssAlt));
}

}  // namespace
}  // namespace quarnel::simulator
