/*
 * Runs a plugin library on a host model and hands out the handlers it subscribed, so that a
 * benchmark can call them directly. The constructor builds the host, registers the plugin and
 * loads it. Callers then bring it into a state through the host's own clicks, log entries and key
 * events, and fetch a handler afterwards. Load and Unload replace the plugin object, so handlers
 * must be fetched again after them. The null vehicle, empty handlers and key sets are the inputs
 * and baselines for those calls.
 */
#include "bench/PluginRig.h"

#include <algorithm>
#include <stdexcept>

namespace quarnel::bench {

using namespace VxPluginCore;
// ---- Vehicles and empty handlers
// -----------------------------------------------------------------

bool TNullCar::QueryInterface(const TGUID& iid, void** object) noexcept {
  // Each cast selects the base whose layout the caller expects. The shared base interfaces are
  // answered through IVxDBObject, so they give one and the same pointer. A reference is counted
  // only on success; an unknown id yields null and false.
  void* found = nullptr;
  if (iid == IVxCarInstance::IID)
    found = static_cast<IVxCarInstance*>(this);
  else if (iid == IVxDBObject::IID || iid == IVxObject::IID || iid == IInterface::IID)
    found = static_cast<IVxDBObject*>(this);
  *object = found;
  if (found)
    ++refs_;
  return found != nullptr;
}

void TNullCar::ChangeLane(std::uint8_t, double, std::uint8_t) {}
void TNullCar::SetLateralShift(float, float) {}

TMethod TEmptyHandlers::DrivingInputsHandler() {
  // The reference holds this object's address, so the object must outlive its use in a slot or
  // loop.
  return TMethod::Bind<TCalculateDrivingInputsEvent, &TEmptyHandlers::OnCalculateDrivingInputs>(
      this);
}
TMethod TEmptyHandlers::KeyHandler() {
  return TMethod::Bind<TKeyEvent, &TEmptyHandlers::OnKey>(this);
}
TMethod TEmptyHandlers::LogHandler() {
  return TMethod::Bind<TLogEvent, &TEmptyHandlers::OnLog>(this);
}

TMethod TCommandsOnlyHandler::DrivingInputsHandler() {
  return TMethod::Bind<TCalculateDrivingInputsEvent,
                       &TCommandsOnlyHandler::OnCalculateDrivingInputs>(this);
}

TMethod TOneCommandHandler::DrivingInputsHandler() {
  return TMethod::Bind<TCalculateDrivingInputsEvent, &TOneCommandHandler::OnCalculateDrivingInputs>(
      this);
}

bool TEmptyOpenGLPlugin::QueryInterface(const TGUID& iid, void** object) noexcept {
  const bool ok = iid == IVxOpenGLPlugin::IID || iid == IInterface::IID;
  *object = ok ? static_cast<IVxOpenGLPlugin*>(this) : nullptr;
  return ok;
}
void TEmptyOpenGLPlugin::PaintScene(VxPluginControls::TVxOpenGL*, ViewType) {}
void TEmptyOpenGLPlugin::PaintHUD(VxPluginControls::TVxOpenGL*, ViewType) {}
void TEmptyOpenGLPlugin::SetupCamera(VxPluginControls::TVxOpenGL*, ViewType) {}

// ---- Key sets
// ------------------------------------------------------------------------------------

bool IsTableKey(std::uint16_t key) {
  return std::find(std::begin(kTableKeys), std::end(kTableKeys), key) != std::end(kTableKeys);
}

bool IsCommandKey(std::uint16_t key) {
  // Up and down work the pedals instead of issuing a command, so the eleven table keys count as
  // nine commands.
  return IsTableKey(key) && key != VK_UP && key != VK_DOWN;
}

std::vector<std::uint16_t> OtherKeys(std::size_t count) {
  std::vector<std::uint16_t> keys;
  // Digits and letters first, then the function keys and the rest of the code range.
  for (std::uint16_t code = '0'; keys.size() < count && code < 0x100; ++code) {
    const bool digit = code <= '9';
    const bool letter = code >= 'A' && code <= 'Z';
    const bool later = code >= 0x70;  // F1 onwards
    if ((digit || letter || later) && !IsTableKey(code))
      keys.push_back(code);
  }
  if (keys.size() < count)
    throw std::logic_error("not that many keys outside the table");
  return keys;
}

std::uint64_t TKeySet::Commands() const {
  return static_cast<std::uint64_t>(std::count_if(Keys.begin(), Keys.end(), IsCommandKey));
}

const std::vector<TKeySet>& KeySets() {
  // Built once and never changed: benchmarks are registered with pointers to the elements.
  // CheckRig takes the set at index 3 as the eleven table keys, so the order matters too.
  static const std::vector<TKeySet> sets = [] {
    std::vector<TKeySet> s;
    s.push_back({"0_keys", {}});
    s.push_back({"1_key", {'A'}});
    s.push_back({"4_keys", {VK_UP, VK_LEFT, 'A', 'D'}});
    s.push_back({"11_table_keys", {std::begin(kTableKeys), std::end(kTableKeys)}});
    // The eleven table keys spread among 53 others: one every sixth position.
    std::vector<std::uint16_t> mixed;
    const std::vector<std::uint16_t> others = OtherKeys(53);
    std::size_t table = 0, other = 0;
    // Indices 0, 6, 12 up to 60 are eleven slots for table keys, leaving 64 - 11 = 53 for the
    // others, so both lists are used up exactly.
    for (std::size_t i = 0; i < 64; ++i) {
      if (i % 6 == 0 && table < std::size(kTableKeys))
        mixed.push_back(kTableKeys[table++]);
      else
        mixed.push_back(others[other++]);
    }
    s.push_back({"64_keys_11_in_table", mixed});
    s.push_back({"64_keys_none_in_table", OtherKeys(64)});
    return s;
  }();
  return sets;
}

// ---- The rig
// -------------------------------------------------------------------------------------

TLogInstanceIdInformation InFrontEntry() {
  TLogInstanceIdInformation info;
  info.Kind = LogKindCarInFront;
  return info;
}

TPluginRig::TPluginRig(const std::string& path)
    : host_(std::make_unique<quarnel::hostmodel::THost>()),
      installation_(std::make_unique<quarnel::hostmodel::THostInstallation>(
          *host_, quarnel::hostmodel::TInstallOptions{.TextOverlay = &text_})),
      library_(std::make_unique<quarnel::hostmodel::TPluginLibrary>(path)) {
  UnicodeString name, version, vendor;
  library_->RegisterUserPlugin(name, version, vendor);
  Load();
}

TPluginRig::~TPluginRig() {
  // The plugin is unloaded while its library and the host still exist; then the library, the
  // installation and the host go, the reverse of their construction.
  if (loaded_)
    Unload();
  library_.reset();
  installation_.reset();
  host_.reset();
}

void TPluginRig::Load() {
  library_->LoadPlugin();
  // Set after LoadPlugin returns, so a load that throws does not lead the destructor to unload.
  loaded_ = true;
  held_.clear();  // a fresh object holds no keys
}

void TPluginRig::Unload() {
  library_->UnloadPlugin();
  loaded_ = false;
  held_.clear();
}

TObject* TPluginRig::PluginObject() const {
  const auto& plugins = host_->Services().Plugins();
  if (plugins.empty())
    throw std::runtime_error("the plugin did not hand itself to the host");
  return plugins.front();
}

TIntfRef<IVxOpenGLPlugin> TPluginRig::PaintFace() const {
  TIntfRef<IVxOpenGLPlugin> face;
  if (!Supports(PluginObject(), face))
    throw std::runtime_error("the plugin has no paint face");
  return face;
}

bool TPluginRig::Controlling() const {
  // The mode is read from the host's side: a log subscription that is logging counts as control
  // being on.
  return host_->LogServer().AnyLogging();
}

void TPluginRig::SetControl(bool on) {
  // The button toggles, so a click when the mode is already right would switch it the wrong way.
  if (Controlling() == on)
    return;
  Vcl::TControl* button = host_->HostedControl();
  if (!button)
    throw std::runtime_error("the plugin's button is not in the ribbon");
  host_->Click(*button);
  if (Controlling() != on)
    throw std::runtime_error("the button did not switch control mode");
}

void TPluginRig::ReportInFront(IVxObject* vehicle) {
  // Control comes first, since the entry reaches the plugin through the logging that control mode
  // turns on.
  SetControl(true);
  host_->LogServer().Log(1.0, vehicle, InFrontEntry());
}

void TPluginRig::Hold(std::span<const std::uint16_t> keys) {
  // Releasing the previous keys first makes the new set the whole of what is held, pressed in the
  // given order; an empty span just releases.
  for (std::uint16_t key : held_)
    host_->KeyUp(key);
  held_.assign(keys.begin(), keys.end());
  for (std::uint16_t key : held_)
    host_->KeyDown(key);
}

namespace {
TMethod EventHandler(const quarnel::hostmodel::THost& host, THostEvent event) {
  for (const auto& s : host.Services().Subscriptions())
    if (s.Event == event)
      return s.Handler;
  throw std::runtime_error("the plugin is not subscribed to host event " + std::to_string(event));
}
}  // namespace

TMethod TPluginRig::KeyDownHandler() const {
  return EventHandler(*host_, HostEventKeyDown);
}
TMethod TPluginRig::KeyUpHandler() const {
  return EventHandler(*host_, HostEventKeyUp);
}

TMethod TPluginRig::LogHandler() const {
  // Without a logging subscription the result is an empty method, which callers test with IsEmpty;
  // the key handlers throw instead.
  for (const auto& s : host_->LogServer().Subscriptions())
    if (s.Logging)
      return s.Handler;
  return {};
}

}  // namespace quarnel::bench
