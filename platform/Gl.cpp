#include "sdk/Gl.h"

namespace Gl {
namespace {
void Ignore(GLenum) {}
}  // namespace

// Until the host points them at its GL, the bindings do nothing.
TglCapability glEnable = &Ignore;
TglCapability glDisable = &Ignore;

}  // namespace Gl
