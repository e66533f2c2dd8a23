// Plugin libraries that misbehave in the ways a host program must survive, one per build
// definition: an initialiser that never returns or that crashes, a LoadPlugin that never returns,
// forks a child that keeps everything the process had open, or ends the process, a
// RegisterUserPlugin or UnloadPlugin that ends it, a key handler that ends it, and a name with
// an unpaired surrogate. They
// report the real plugin's identity, so that a validator meets their fault first.
#include <unistd.h>

#include <cstdlib>

#include "sdk/PluginEntryPoints.h"
#if defined(MISBEHAVE_KEY_EXITS)
#include "sdk/VxPluginCore.h"
#endif

namespace {

[[noreturn, maybe_unused]] void Forever() {
  for (;;)
    pause();
}

#if defined(MISBEHAVE_INITIALISER_HANGS)
[[maybe_unused]] const bool kInitialised = (Forever(), true);
#elif defined(MISBEHAVE_INITIALISER_CRASHES)
[[maybe_unused]] const bool kInitialised = (std::abort(), true);
#endif

#if defined(MISBEHAVE_KEY_EXITS)
// Subscribed to the host's key downs: the first one ends the process.
class TExitOnKey : public VxPluginCore::TObject {
 public:
  void OnKeyDown(VxPluginCore::TObject*, std::uint16_t&, VxPluginCore::TShiftState) {
    std::exit(0);
  }
};
#endif

}  // namespace

VX_PLUGIN_EXPORT void RegisterUserPlugin(VxPluginCore::UnicodeString& Name,
                                         VxPluginCore::UnicodeString& Version,
                                         VxPluginCore::UnicodeString& Vendor) {
#if defined(MISBEHAVE_REGISTER_EXITS)
  std::exit(0);
#endif
  Name = u"Quarnel plugin";
#if defined(MISBEHAVE_NAME_SURROGATES)
  Name = u"Lone ";
  Name += static_cast<char16_t>(0xD800);
  Name += u" and ";
  Name += static_cast<char16_t>(0xDC00);
#endif
  Version = u"13.1.3";
  Vendor = u"VEXMORA Co., Ltd.";
}

VX_PLUGIN_EXPORT void LoadPlugin() {
#if defined(MISBEHAVE_LOAD_HANGS)
  Forever();
#elif defined(MISBEHAVE_LOAD_FORKS)
  // The child holds every descriptor of the process, pipes to a parent included, for minutes.
  if (fork() == 0) {
    sleep(300);
    _exit(0);
  }
#elif defined(MISBEHAVE_LOAD_EXITS)
  std::exit(0);
#elif defined(MISBEHAVE_LOAD_CRASHES)
  std::abort();
#elif defined(MISBEHAVE_KEY_EXITS)
  using namespace VxPluginCore;
  TIntfRef<IVxApplicationServices> services;
  if (Supports(ApplicationServices, services))
    services->RegisterEventHandler(
        HostEventKeyDown, TMethod::Bind<TKeyEvent, &TExitOnKey::OnKeyDown>(new TExitOnKey));
#endif
}

VX_PLUGIN_EXPORT void UnloadPlugin() {
#if defined(MISBEHAVE_UNLOAD_EXITS)
  std::exit(0);
#endif
}
