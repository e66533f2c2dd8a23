// entry-points: the three entry points are exported and callable, and RegisterUserPlugin fills
// its three strings and touches nothing else.
#include "CheckSupport.h"
#include "contract/Checks.h"
#include "platform/LiveObjects.h"

namespace quarnel::validator::contract {
namespace {

// Put into the strings before the call, so that one the plugin left alone can be told from one it
// filled.
constexpr char16_t kUnset[] = u"\x1b(unset)";

// Tests in turn for an error, host calls, unfilled strings, objects and leftovers, and gives the
// first finding. identity is set only when all of them pass.
std::optional<std::string> CheckRegister(quarnel::hostmodel::TPluginLibrary& library,
                                         TContractHost& host, std::string& identity) {
  VxPluginCore::UnicodeString name = kUnset, version = kUnset, vendor = kUnset;
  // Taken just before the call and compared as a whole after it, so one object more or fewer
  // shows.
  const std::vector<const VxPluginCore::TObject*> before = VxPluginCore::LiveObjects();
  const TActionResult result = Attempt([&] {
    const quarnel::cli::TPluginCall call("RegisterUserPlugin");
    library.RegisterUserPlugin(name, version, vendor);
  });
  if (result.End != TActionEnd::Returned)
    return "RegisterUserPlugin let an error pass on: " + result.What;
  // The host was made after the library was mapped and its journal starts empty, so any entry
  // comes from this call.
  if (!host.Recording().Entries().empty())
    return "RegisterUserPlugin called the host: " +
           host.Recording().Render(host.Recording().Entries().front());
  // An empty string counts as unfilled, just like one still holding the starting value.
  for (const VxPluginCore::UnicodeString* s : {&name, &version, &vendor})
    if (s->empty() || *s == kUnset)
      return std::string("RegisterUserPlugin left its name, version or vendor unfilled");
  if (VxPluginCore::LiveObjects() != before)
    return std::string("RegisterUserPlugin built or freed objects");
  if (const auto left = host.Leftovers(); !left.empty())
    return "RegisterUserPlugin left something in the host: " + Joined(left);
  identity = "\"" + quarnel::cli::Utf8(name) + "\" " + quarnel::cli::Utf8(version) + " by \"" +
             quarnel::cli::Utf8(vendor) + "\"";
  return std::nullopt;
}

}  // namespace

// Calls the entry points in the order a host would, on one mapping and one host, and stops at the
// first finding; if LoadPlugin has one, UnloadPlugin is not called.
TVerdict CheckEntryPoints(const TCheckInput& input, IProgress& progress) {
  const TOptions& options = input.Options;
  progress.Step("mapping the library (its initialisers)");
  TMapping library;
  try {
    library = MapPlugin(options);
  } catch (const quarnel::hostmodel::EPluginLoadError& error) {
    return Fail(error.what());
  }
  // Declared after the library, so it is destroyed before it.
  TContractHost host;
  std::string identity;
  progress.Step("RegisterUserPlugin");
  if (auto finding = CheckRegister(*library, host, identity))
    return Fail(*finding);
  progress.Step("LoadPlugin");
  if (auto finding = OwnErrorOf("LoadPlugin", CallEntry("LoadPlugin", library->LoadPlugin), false))
    return Fail(*finding);
  progress.Step("UnloadPlugin");
  if (auto finding =
          OwnErrorOf("UnloadPlugin", CallEntry("UnloadPlugin", library->UnloadPlugin), false))
    return Fail(*finding);
  return Pass(
      "RegisterUserPlugin, LoadPlugin and UnloadPlugin exported and callable; "
      "RegisterUserPlugin gave " +
      identity + " and made no host call");
}

}  // namespace quarnel::validator::contract
