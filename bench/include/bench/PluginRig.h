// The shipped plugin library loaded into a host the way a host loads it, with the pieces the
// benchmarks and the allocation tests measure it against: vehicles whose commands do nothing,
// empty handlers of the host's signatures, and a text overlay and GL bindings that draw nothing.
// The host has no monitor attached, so its own side of every call is close to free and
// allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostmodel/Host.h"
#include "hostmodel/Installation.h"
#include "hostmodel/PluginLibrary.h"
#include "platform/TextOverlayBackend.h"
#include "sdk/Gl.h"
#include "sdk/VxPluginCore.h"

namespace quarnel::bench {

// The SDK's names the bench uses, one by one.
using VxPluginCore::IInterface;
using VxPluginCore::IVxCarInstance;
using VxPluginCore::IVxDBObject;
using VxPluginCore::IVxObject;
using VxPluginCore::IVxOpenGLPlugin;
using VxPluginCore::TCalculateDrivingInputsEvent;
using VxPluginCore::TGUID;
using VxPluginCore::TIntfRef;
using VxPluginCore::TKeyEvent;
using VxPluginCore::TLogEvent;
using VxPluginCore::TLogInstanceIdInformation;
using VxPluginCore::TMethod;
using VxPluginCore::TObject;
using VxPluginCore::TShiftState;
using VxPluginCore::UnicodeString;
using VxPluginCore::ViewType;
using VxPluginCore::VK_DOWN;
using VxPluginCore::VK_LEFT;
using VxPluginCore::VK_RIGHT;
using VxPluginCore::VK_UP;

// A vehicle of the bench's own, whose commands do nothing. It answers the queries a host
// vehicle answers and keeps the handler and listener the plugin installs on it.
class TNullCar : public IVxDBObject, public IVxCarInstance {
 public:
  explicit TNullCar(std::uint64_t id) : id_(id) {}
  virtual ~TNullCar() = default;
  TNullCar(const TNullCar&) = delete;
  TNullCar& operator=(const TNullCar&) = delete;

  bool QueryInterface(const TGUID& iid, void** object) noexcept override;
  std::int32_t _AddRef() noexcept override { return ++refs_; }
  std::int32_t _Release() noexcept override { return --refs_; }  // owned by the bench

  std::uint64_t GetInstanceId() override { return id_; }
  void AddOnDestroy(TMethod listener) override { destroyListener_ = listener; }
  void RemoveOnDestroy(TMethod listener) override {
    if (destroyListener_ == listener)
      destroyListener_ = {};
  }
  void SetOnCalculateDrivingInputs(TMethod handler) override { drivingInputs_ = handler; }
  void ChangeLane(std::uint8_t ToLeft, double Distance, std::uint8_t Quick) override;
  void SetLateralShift(float Low, float High) override;

  IVxObject* AsObject() { return static_cast<IVxDBObject*>(this); }
  const TMethod& DrivingInputsHandler() const { return drivingInputs_; }
  const TMethod& DestroyListener() const { return destroyListener_; }
  std::int32_t RefCount() const { return refs_; }

 private:
  std::uint64_t id_;
  std::int32_t refs_ = 0;
  TMethod drivingInputs_;
  TMethod destroyListener_;
};

// The same vehicle, counting the commands it is given (for checks that the plugin did its work).
class TTallyCar final : public TNullCar {
 public:
  using TNullCar::TNullCar;
  void ChangeLane(std::uint8_t, double, std::uint8_t) override { ++commands_; }
  void SetLateralShift(float, float) override { ++commands_; }
  std::uint64_t Commands() const { return commands_; }

 private:
  std::uint64_t commands_ = 0;
};

// Commands for a host-model vehicle (quarnel::hostmodel::TCar::SetCommands) that only count.
class TTallyCommands final : public quarnel::hostmodel::ICarCommands {
 public:
  void ChangeLane(bool, double, bool) override { ++commands_; }
  void SetLateralShift(float, float) override { ++commands_; }
  std::uint64_t Commands() const { return commands_; }

 private:
  std::uint64_t commands_ = 0;
};

// Handlers of the host's signatures that do nothing, defined out of line like the plugin's, so
// that a call reaches them through the same method-reference thunk and one further call.
class TEmptyHandlers final : public TObject {
 public:
  TEmptyHandlers() = default;
  void OnCalculateDrivingInputs(double Time, float& Accelerator, float& Brake, float& Third,
                                float& Fourth);
  void OnKey(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void OnLog(double Time, IVxObject* Object, const TLogInstanceIdInformation& Information);

  TMethod DrivingInputsHandler();
  TMethod KeyHandler();
  TMethod LogHandler();
};

// A driving-input handler that issues exactly the commands the plugin issues with all eleven
// table keys held (nine: the up and down arrows only set the pedals), straight to `Car`.
class TCommandsOnlyHandler final : public TObject {
 public:
  explicit TCommandsOnlyHandler(IVxCarInstance* car) : car_(car) {}
  void OnCalculateDrivingInputs(double Time, float& Accelerator, float& Brake, float& Third,
                                float& Fourth);
  TMethod DrivingInputsHandler();

 private:
  IVxCarInstance* car_;
};

// A driving-input handler that issues exactly the one command the plugin issues with A held (a
// lateral shift), straight to `Car`: the floor of the one-key call.
class TOneCommandHandler final : public TObject {
 public:
  explicit TOneCommandHandler(IVxCarInstance* car) : car_(car) {}
  void OnCalculateDrivingInputs(double Time, float& Accelerator, float& Brake, float& Third,
                                float& Fourth);
  TMethod DrivingInputsHandler();

 private:
  IVxCarInstance* car_;
};

// An IVxOpenGLPlugin face that paints nothing.
class TEmptyOpenGLPlugin final : public IVxOpenGLPlugin {
 public:
  bool QueryInterface(const TGUID& iid, void** object) noexcept override;
  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }
  void PaintScene(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void PaintHUD(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
  void SetupCamera(VxPluginControls::TVxOpenGL* View, ViewType Kind) override;
};

// A text overlay that draws nothing; it counts the lines it was given and their characters.
class TNullTextOverlay final : public Vxgltext::ITextOverlayBackend {
 public:
  void ResetSettings() override {}
  void SetFontName(const UnicodeString&) override {}
  void SetFontSize(std::int32_t) override {}
  void SetFontColor(Vxgltext::TVxColor) override {}
  void Begin2DMode(std::int32_t, std::int32_t) override {}
  void SetAlignment(Vxgltext::alignmentType) override {}
  void StartFrom(double, double) override {}
  void Out(const UnicodeString& Text) override {
    ++lines_;
    characters_ += Text.size();
  }
  void End2DMode() override {}

  std::uint64_t Lines() const { return lines_; }
  std::uint64_t Characters() const { return characters_; }

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t characters_ = 0;
};

// ---- Held-key sets
// -------------------------------------------------------------------------------

// The eleven keys the driving-input override acts on, and how many of them issue a command.
inline constexpr std::uint16_t kTableKeys[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, 'A', 'D',
                                               'F',     'G',   'Q',      'S',     'W'};
bool IsTableKey(std::uint16_t key);
// Whether holding `key` makes the override issue a host command (every table key but the up
// and down arrows).
bool IsCommandKey(std::uint16_t key);
// `count` distinct key codes the override does not act on (digits, other letters, F-keys...).
std::vector<std::uint16_t> OtherKeys(std::size_t count);

struct TKeySet {
  std::string Name;                 // "0_keys", "11_table_keys", ...
  std::vector<std::uint16_t> Keys;  // in the order they are pressed
  std::uint64_t Commands() const;   // host commands one override call issues
};
// The held-key sets measured: none, one, four, all eleven table keys, 64 keys of which the
// eleven table keys spread among 53 others, and 64 keys none of which is in the table.
const std::vector<TKeySet>& KeySets();

// ---- The rig
// -------------------------------------------------------------------------------------

class TPluginRig {
 public:
  // Loads the plugin library from `path` into a fresh host, installs the null text overlay and
  // no-op GL bindings, and runs the plugin's LoadPlugin. Throws std::runtime_error when the
  // library cannot be loaded.
  explicit TPluginRig(const std::string& path = quarnel::hostmodel::DefaultPluginPath());
  ~TPluginRig();
  TPluginRig(const TPluginRig&) = delete;
  TPluginRig& operator=(const TPluginRig&) = delete;

  quarnel::hostmodel::THost& Host() { return *host_; }
  quarnel::hostmodel::TPluginLibrary& Library() { return *library_; }
  TNullTextOverlay& TextOverlay() { return text_; }

  // LoadPlugin / UnloadPlugin through the library's entry points, keeping track of the state.
  void Load();
  void Unload();
  bool Loaded() const { return loaded_; }

  // The plugin object handed to the host, and its paint face.
  TObject* PluginObject() const;
  TIntfRef<IVxOpenGLPlugin> PaintFace() const;

  // Control mode, switched by clicking the plugin's hosted button; on is seen at the host as a
  // log handler that is logging. Throws std::runtime_error if the click does not get there.
  bool Controlling() const;
  void SetControl(bool on);
  // Turns control on and has the host's log server report `vehicle` as the one in front.
  void ReportInFront(IVxObject* vehicle);

  // Releases the keys held so far and presses `keys` in order, through the host's key events.
  void Hold(std::span<const std::uint16_t> keys);
  const std::vector<std::uint16_t>& Held() const { return held_; }

  // The plugin's method references, as the host holds them.
  TMethod KeyDownHandler() const;
  TMethod KeyUpHandler() const;
  TMethod LogHandler() const;  // empty while control is off

 private:
  TNullTextOverlay text_;
  std::unique_ptr<quarnel::hostmodel::THost> host_;
  std::unique_ptr<quarnel::hostmodel::THostInstallation> installation_;
  std::unique_ptr<quarnel::hostmodel::TPluginLibrary> library_;
  bool loaded_ = false;
  std::vector<std::uint16_t> held_;
};

// One log entry of the vehicle-in-front kind.
TLogInstanceIdInformation InFrontEntry();

}  // namespace quarnel::bench
