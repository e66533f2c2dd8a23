// IVxApplicationServices: the host's services, queried from the global ApplicationServices.
#pragma once

#include "HostEvents.h"
#include "IVxLogServer.h"
#include "IVxMainForm.h"
#include "Interface.h"
#include "Method.h"

namespace VxPluginCore {

struct IVxApplicationServices : IInterface {
  static constexpr TGUID IID = MakeGUID("{3C35C95C-84A9-4513-9FBD-C0A176CC7037}");

  virtual TIntfRef<IVxMainForm> GetMainForm() = 0;
  // Hands a plugin object to the host, which paints through its IVxOpenGLPlugin face until
  // RemovePlugin. Handing the same object again keeps it once.
  virtual void AddPlugin(TObject* Plugin) = 0;
  virtual void RemovePlugin(TObject* Plugin) = 0;
  // Subscribes `Handler` to host event `Event` (see HostEvents.h for each event's signature).
  // The same pair subscribed twice is kept once.
  virtual void RegisterEventHandler(THostEvent Event, TMethod Handler) = 0;
  // Withdraws a subscription, matched by equal method reference; one never made is ignored.
  virtual void UnregisterEventHandler(THostEvent Event, TMethod Handler) = 0;
  virtual TIntfRef<IVxLogServer> GetLogServer() = 0;

 protected:
  ~IVxApplicationServices() = default;
};

}  // namespace VxPluginCore
