// IVxApplicationServices: the host's services, queried from the global ApplicationServices.
// A plugin may make these calls from LoadPlugin to the end of UnloadPlugin, in its entry points
// and in the handlers the host calls. Every one of them is a call into the host and may throw:
// the call then had no effect.
#pragma once

#include "HostEvents.h"
#include "IVxLogServer.h"
#include "IVxMainForm.h"
#include "Interface.h"
#include "Method.h"
#include "Operation.h"

namespace VxPluginCore {

struct IVxApplicationServices : IInterface {
  static constexpr TGUID IID = MakeGUID("{3C35C95C-84A9-4513-9FBD-C0A176CC7037}");
  static constexpr std::string_view IName = "IVxApplicationServices";

  // The main window. May be empty (a host without a window, or none for the moment), and each
  // call may yield another reference: ask again rather than keep one across host events.
  virtual TIntfRef<IVxMainForm> GetMainForm() = 0;
  // Hands a plugin object to the host, which paints through its IVxOpenGLPlugin face until
  // RemovePlugin. Handing the same object again keeps it once. The object must stay alive until
  // RemovePlugin has succeeded; when AddPlugin throws the host does not hold it.
  virtual void AddPlugin(TObject* Plugin) = 0;
  // Withdraws an object handed with AddPlugin; one never handed is ignored. The host makes no
  // paint call on it once this has returned; when it throws, the host may still paint it.
  virtual void RemovePlugin(TObject* Plugin) = 0;
  // Subscribes `Handler` to host event `Event` (see HostEvents.h for each event's signature).
  // The same pair subscribed twice is kept once. The handler's object must stay alive until the
  // subscription is withdrawn; when this throws, nothing was subscribed.
  virtual void RegisterEventHandler(THostEvent Event, TMethod Handler) = 0;
  // Withdraws a subscription, matched by equal method reference; one never made is ignored.
  // When it throws, the subscription may still be in place and the handler still be called.
  virtual void UnregisterEventHandler(THostEvent Event, TMethod Handler) = 0;
  // The log server. May be empty (a host that logs nothing), and a later call may yield another
  // server than an earlier one: withdraw a handler from the server it was added to.
  virtual TIntfRef<IVxLogServer> GetLogServer() = 0;

  struct Op;

 protected:
  ~IVxApplicationServices() = default;
};

// The operations' identifiers, as hosts journal and fail them.
struct IVxApplicationServices::Op {
  VX_OPERATION(IVxApplicationServices, GetMainForm);
  VX_OPERATION(IVxApplicationServices, AddPlugin);
  VX_OPERATION(IVxApplicationServices, RemovePlugin);
  VX_OPERATION(IVxApplicationServices, RegisterEventHandler);
  VX_OPERATION(IVxApplicationServices, UnregisterEventHandler);
  VX_OPERATION(IVxApplicationServices, GetLogServer);
};

}  // namespace VxPluginCore
