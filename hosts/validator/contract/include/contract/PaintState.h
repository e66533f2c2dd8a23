// The host state a paint pass must leave as it found it: the text overlay's 2-D mode and the GL
// switches. The host paints with GL_LIGHTING on and every other switch off, outside the 2-D mode.
// Keeping the state allocates nothing (it is kept around the calls whose allocations are counted).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/Gl.h"

namespace quarnel::validator::contract {

class TPaintState {
 public:
  TPaintState() { Reset(); }
  void Enable(Gl::GLenum capability) { Set(capability, true); }
  void Disable(Gl::GLenum capability) { Set(capability, false); }
  void Begin2DMode();
  void End2DMode();
  // What differs from the host's state before a paint, or nothing.
  std::optional<std::string> Difference() const;
  // Back to the host's state before a paint.
  void Reset();

 private:
  struct TSwitch {
    Gl::GLenum Capability = 0;
    bool On = false;
  };
  void Set(Gl::GLenum capability, bool on);

  static constexpr std::size_t kSwitches = 32;
  std::array<TSwitch, kSwitches> switches_{};
  std::size_t used_ = 0;
  bool overflow_ = false;  // more switches than kept: a difference of its own
  int depth_ = 0;
  bool unbalanced_ = false;  // a 2-D mode entered while in it, or left while not in it
};

// Whether a capability is on in the host's state before a paint.
bool OnBeforePaint(Gl::GLenum capability);

}  // namespace quarnel::validator::contract
