/*
 * Keeps what paint calls did to the 2-D mode and the GL switches, so that Difference can tell
 * whether both are as they were before; Reset starts a new measurement.
 */
#include "contract/PaintState.h"

#include "recording/CallText.h"

namespace quarnel::validator::contract {

bool OnBeforePaint(Gl::GLenum capability) {
  return capability == Gl::GL_LIGHTING;
}

void TPaintState::Set(Gl::GLenum capability, bool on) {
  for (std::size_t i = 0; i < used_; ++i)
    if (switches_[i].Capability == capability) {
      switches_[i].On = on;
      return;
    }
  // At most kSwitches different switches are kept; one more raises a flag that Difference reports.
  if (used_ == kSwitches) {
    overflow_ = true;
    return;
  }
  switches_[used_++] = {capability, on};
}

// The flag stays up until Reset: begin, begin, end, end comes back to depth 0 and is still
// reported.
void TPaintState::Begin2DMode() {
  if (depth_ != 0)
    unbalanced_ = true;
  ++depth_;
}

void TPaintState::End2DMode() {
  if (depth_ == 0)
    unbalanced_ = true;
  else
    --depth_;
}

std::optional<std::string> TPaintState::Difference() const {
  if (unbalanced_)
    return std::string("the 2-D mode was entered while in it, or left while not in it");
  if (depth_ != 0)
    return std::string("the 2-D mode was left entered");
  if (overflow_)
    return std::string("more GL switches were changed than the host keeps");
  for (std::size_t i = 0; i < used_; ++i)
    if (switches_[i].On != OnBeforePaint(switches_[i].Capability))
      return "GL switch " + quarnel::recording::GlCapabilityText(switches_[i].Capability) +
             " was left " + (switches_[i].On ? "on" : "off");
  return std::nullopt;
}

void TPaintState::Reset() {
  used_ = 0;
  overflow_ = false;
  depth_ = 0;
  unbalanced_ = false;
}

}  // namespace quarnel::validator::contract
