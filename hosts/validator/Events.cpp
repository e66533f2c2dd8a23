/*
 * Produces the event sequences that are run against the plugin, either at random from a seed
 * (Generate) or from a string of bytes (Decode), and puts events into words for reports. Both ways
 * keep a TGenerated, so that later events can refer to vehicles and objects added earlier, and
 * both plan host failures through PlanFailure, which accepts only what the event's kind can reach.
 * A failure is stored as an index into one table. The order in which random numbers are drawn or
 * bytes are read is part of the result: changing it gives old seeds and inputs another meaning.
 */
#include "validator/Events.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <limits>

#include "sdk/Gl.h"
#include "sdk/Vxgltext.h"

namespace quarnel::validator {

using quarnel::hostmodel::TCallFailure;

namespace {

// Every operation the plugin calls on its host, thrown; those that return a reference, also empty.
constexpr TOperationFailure kOperationFailures[] = {
    {VxPluginCore::IInterface::Op::QueryInterface, TCallFailure::Empty},
    {VxPluginCore::IVxApplicationServices::Op::GetMainForm, TCallFailure::Empty},
    {VxPluginCore::IVxApplicationServices::Op::GetLogServer, TCallFailure::Empty},
    {VxPluginCore::IVxMainForm::Op::GetViewControl, TCallFailure::Empty},
    {VxPluginCore::IVxMainForm::Op::GetRibbon, TCallFailure::Empty},
    {VxPluginCore::IVxMainForm::Op::FindRibbonTab, TCallFailure::Empty},
    {VxPluginCore::IVxRibbon::Op::AddTab, TCallFailure::Empty},
    {VxPluginCore::IVxRibbonTab::Op::AddGroup, TCallFailure::Empty},
    {VxPluginCore::IInterface::Op::QueryInterface, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::GetMainForm, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::GetLogServer, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::AddPlugin, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::RemovePlugin, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, TCallFailure::Throw},
    {VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, TCallFailure::Throw},
    {VxPluginCore::IVxMainForm::Op::GetViewControl, TCallFailure::Throw},
    {VxPluginCore::IVxMainForm::Op::GetRibbon, TCallFailure::Throw},
    {VxPluginCore::IVxMainForm::Op::FindRibbonTab, TCallFailure::Throw},
    {VxPluginCore::IVxRibbon::Op::AddTab, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonTab::Op::SetCaption, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonTab::Op::AddGroup, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonTab::Op::RemoveGroup, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonGroup::Op::SetCaption, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonGroup::Op::SetWidth, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonGroup::Op::AddControl, TCallFailure::Throw},
    {VxPluginCore::IVxRibbonGroup::Op::RemoveControl, TCallFailure::Throw},
    {VxPluginCore::IVxLogServer::Op::AddLogHandler, TCallFailure::Throw},
    {VxPluginCore::IVxLogServer::Op::RemoveLogHandler, TCallFailure::Throw},
    {VxPluginCore::IVxLogServer::Op::StartLogging, TCallFailure::Throw},
    {VxPluginCore::IVxLogServer::Op::StopLogging, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::GetInstanceId, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::AddOnDestroy, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::ChangeLane, TCallFailure::Throw},
    {VxPluginCore::IVxCarInstance::Op::SetLateralShift, TCallFailure::Throw},
    {Vxgltext::Op::VxTextResetSettings, TCallFailure::Throw},
    {Vxgltext::Op::VxTextSetFontName, TCallFailure::Throw},
    {Vxgltext::Op::VxTextSetFontSize, TCallFailure::Throw},
    {Vxgltext::Op::VxTextSetFontColor, TCallFailure::Throw},
    {Vxgltext::Op::VxText2DModeBegin, TCallFailure::Throw},
    {Vxgltext::Op::VxTextSetAlignment, TCallFailure::Throw},
    {Vxgltext::Op::VxTextStartFrom, TCallFailure::Throw},
    {Vxgltext::Op::VxTextOut, TCallFailure::Throw},
    {Vxgltext::Op::VxText2DModeEnd, TCallFailure::Throw},
    {Gl::Op::glEnable, TCallFailure::Throw},
    {Gl::Op::glDisable, TCallFailure::Throw},
};
// Doubles as the "not found" result of OperationFailureIndex, so a valid index is always below it.
constexpr std::size_t kOperationFailureCount = std::size(kOperationFailures);

// Failures that make sense for an event, as indices into kOperationFailures, with the largest
// useful skip.
struct TApplicable {
  std::uint8_t OperationFailure;
  // Inclusive: Generate and Decode both reduce a skip modulo MaxSkip + 1, so a value of 2 allows
  // skips of 0, 1 and 2.
  std::uint8_t MaxSkip;
};

// Operations an event reaches, with the number of calls of each that are worth failing; both
// ways where the operation returns a reference.
struct TReach {
  VxPluginCore::TOperationId Operation;
  std::uint8_t MaxSkip;
};

// Tries both ways of failing for each operation and keeps those the table has. QueryInterface thus
// adds two entries, while AddOnDestroy, listed only as thrown, adds one.
void AddReached(std::vector<TApplicable>& out, std::initializer_list<TReach> reached) {
  for (const TReach& r : reached)
    for (TCallFailure fault : {TCallFailure::Empty, TCallFailure::Throw})
      if (const std::size_t i = OperationFailureIndex(r.Operation, fault);
          i < kOperationFailureCount)
        out.push_back({static_cast<std::uint8_t>(i), r.MaxSkip});
}

// What the stop of control mode calls (and retries of what an earlier one could not withdraw).
constexpr TReach kStopCalls[] = {{VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, 1},
                                 {VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, 1},
                                 {VxPluginCore::IVxLogServer::Op::StopLogging, 1},
                                 {VxPluginCore::IVxApplicationServices::Op::GetLogServer, 0},
                                 {VxPluginCore::IVxLogServer::Op::RemoveLogHandler, 2}};

// Lists by kind of event the host calls that may be made to fail. PlanFailure refuses whatever is
// missing here, so a new host call in the plugin needs an entry both in the table above and in
// this switch. Kinds that fall to the default get an empty list and are never given a failure.
std::vector<TApplicable> ReachedBy(TEventKind kind) {
  std::vector<TApplicable> out;
  switch (kind) {
    case TEventKind::Log:
      AddReached(out, {{VxPluginCore::IInterface::Op::QueryInterface, 0},
                       {VxPluginCore::IVxCarInstance::Op::GetInstanceId, 1},
                       {VxPluginCore::IVxCarInstance::Op::SetOnCalculateDrivingInputs, 1},
                       {VxPluginCore::IVxCarInstance::Op::RemoveOnDestroy, 0},
                       {VxPluginCore::IVxCarInstance::Op::AddOnDestroy, 0}});
      break;
    case TEventKind::LoadPlugin:
      AddReached(out, {{VxPluginCore::IInterface::Op::QueryInterface, 0},
                       {VxPluginCore::IVxApplicationServices::Op::GetMainForm, 1},
                       {VxPluginCore::IVxMainForm::Op::GetRibbon, 0},
                       {VxPluginCore::IVxMainForm::Op::FindRibbonTab, 0},
                       {VxPluginCore::IVxRibbon::Op::AddTab, 0},
                       {VxPluginCore::IVxRibbonTab::Op::SetCaption, 0},
                       {VxPluginCore::IVxRibbonTab::Op::AddGroup, 0},
                       {VxPluginCore::IVxRibbonGroup::Op::SetCaption, 0},
                       {VxPluginCore::IVxRibbonGroup::Op::SetWidth, 0},
                       {VxPluginCore::IVxRibbonGroup::Op::AddControl, 0},
                       {VxPluginCore::IVxApplicationServices::Op::RegisterEventHandler, 2},
                       {VxPluginCore::IVxApplicationServices::Op::AddPlugin, 0},
                       // the undo of a start-up that failed
                       {VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, 1},
                       {VxPluginCore::IVxRibbonGroup::Op::RemoveControl, 0},
                       {VxPluginCore::IVxRibbonTab::Op::RemoveGroup, 0}});
      break;
    case TEventKind::UnloadPlugin:
      AddReached(out, {{VxPluginCore::IVxApplicationServices::Op::RemovePlugin, 1},
                       {VxPluginCore::IVxApplicationServices::Op::UnregisterEventHandler, 4},
                       {VxPluginCore::IVxRibbonGroup::Op::RemoveControl, 1},
                       {VxPluginCore::IVxRibbonTab::Op::RemoveGroup, 1}});
      // AddReached takes a braced list and not an array, hence one call for each shared entry.
      for (const TReach& r : kStopCalls)
        AddReached(out, {r});
      break;
    case TEventKind::Click:
      AddReached(out, {{VxPluginCore::IVxLogServer::Op::AddLogHandler, 0},
                       {VxPluginCore::IVxLogServer::Op::StartLogging, 0}});
      for (const TReach& r : kStopCalls)
        AddReached(out, {r});
      break;
    case TEventKind::DestroyCar:
      // Only once a failed stop left the listener on another vehicle too.
      AddReached(out, {{VxPluginCore::IInterface::Op::QueryInterface, 0}});
      break;
    case TEventKind::DriveInputs:
      AddReached(out, {{VxPluginCore::IVxCarInstance::Op::ChangeLane, 2},
                       {VxPluginCore::IVxCarInstance::Op::SetLateralShift, 2}});
      break;
    case TEventKind::PaintHUD:
      AddReached(out, {{VxPluginCore::IVxApplicationServices::Op::GetMainForm, 5},
                       {VxPluginCore::IVxMainForm::Op::GetViewControl, 5}});
      // Text and GL operations are found by their module's name, so a new table row for one of
      // them applies to PaintHUD without a change here. The counter has 8 bits, like the stored
      // index, and the loop ends only while the table has fewer than 256 rows.
      for (std::uint8_t i = 0; i < kOperationFailureCount; ++i)
        if (kOperationFailures[i].Operation.Interface() == Vxgltext::ModuleName ||
            kOperationFailures[i].Operation.Interface() == Gl::ModuleName)
          out.push_back({i, 2});
      break;
    default:
      break;
  }
  return out;
}

// Builds the lists for all kinds on the first call and indexes them by the kind's value
// afterwards. The table is never deleted, so the references returned stay valid until the process
// ends.
const std::vector<TApplicable>& ApplicableFailures(TEventKind kind) {
  static const auto* const table = [] {
    auto* t = new std::vector<std::vector<TApplicable>>;
    // Relies on ViewSize being the last enumerator; a kind placed after it would have no row and
    // be read beyond the table.
    for (unsigned k = 0; k <= static_cast<unsigned>(TEventKind::ViewSize); ++k)
      t->push_back(ReachedBy(static_cast<TEventKind>(k)));
    return t;
  }();
  return (*table)[static_cast<std::size_t>(kind)];
}

// Adds `failure` unless the event already fails that operation, or would throw a third time, or the
// event reaches no such call.
void PlanFailure(TEvent& event, TPlannedFailure failure) {
  // Has to come before the index is used on the table below.
  if (failure.OperationFailure >= kOperationFailureCount)
    return;
  const std::vector<TApplicable>& applicable = ApplicableFailures(event.Kind);
  if (std::none_of(applicable.begin(), applicable.end(), [&](const TApplicable& a) {
        return a.OperationFailure == failure.OperationFailure;
      }))
    return;
  const TOperationFailure& f = kOperationFailures[failure.OperationFailure];
  int throws = f.Failure == TCallFailure::Throw ? 1 : 0;
  for (const TPlannedFailure& other : event.Failures) {
    const TOperationFailure& g = kOperationFailures[other.OperationFailure];
    // Compares the operation alone, so an empty result already planned for GetRibbon also keeps
    // out a thrown one.
    if (g.Operation == f.Operation)
      return;
    throws += g.Failure == TCallFailure::Throw ? 1 : 0;
  }
  // The count includes the new failure: with two throws already planned a third makes 3 and is
  // refused, while an empty result can still be added.
  if (throws > 2)
    return;
  event.Failures.push_back(failure);
}

// Shared by the random and the decoded key events. The decoder picks by position, a byte modulo
// the 11 entries, so byte 12 means the second key, 38; inserting or reordering keys changes what
// existing inputs do.
constexpr std::uint16_t kTableKeys[] = {37, 38, 39, 40, 65, 68, 70, 71, 81, 83, 87};

// Four draws in ten give a plain table key. The others give modifier keys, the two ends of the
// 16-bit range, an arbitrary code or a table key with an extra bit.
std::uint16_t PickKey(TRandom& r) {
  switch (r.Below(10)) {
    case 0:
      return 16;  // Shift
    case 1:
      return 17;  // Ctrl
    case 2:
      return 0;
    case 3:
      return 0xFFFF;
    case 4:
      return static_cast<std::uint16_t>(r.Next());
    case 5:
      // Sets a bit above the low byte, so 37 becomes 293. A handler that looked only at the low
      // byte would take it for the table key.
      return static_cast<std::uint16_t>(kTableKeys[r.Below(std::size(kTableKeys))] | 0x100);
    default:
      return kTableKeys[r.Below(std::size(kTableKeys))];
  }
}

// Two draws in three give special values, among them signed zero, NaN and infinity. They matter
// because CheckInputs compares the bits of what comes back.
float PickInput(TRandom& r) {
  switch (r.Below(12)) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return -0.0f;
    case 3:
      return std::numeric_limits<float>::quiet_NaN();
    case 4:
      return std::numeric_limits<float>::infinity();
    case 5:
      return -2.5f;
    case 6:
      return std::numeric_limits<float>::denorm_min();
    case 7:
      // Any bit pattern will do, including NaNs that differ from the quiet one above.
      return std::bit_cast<float>(static_cast<std::uint32_t>(r.Next()));
    default:
      // Both ends are included: 0 gives 0.0, 250 gives 0.25 and 1000 gives 1.0.
      return static_cast<float>(r.Below(1001)) / 1000.0f;
  }
}

// Five draws in eight are fixed widths, zero, negative and the largest integer among them; the
// other three lie between 0 and 3999.
std::int32_t PickWidth(TRandom& r) {
  switch (r.Below(8)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return -7;
    case 3:
      return std::numeric_limits<std::int32_t>::max();
    case 4:
      return 1000;
    default:
      return static_cast<std::int32_t>(r.Below(4000));
  }
}

// Like PickWidth, but seven draws in nine are fixed, and three of those heights are chosen for
// where they put the lines of text. The rest lie between 0 and 2999.
std::int32_t PickHeight(TRandom& r) {
  switch (r.Below(9)) {
    case 0:
      return 0;
    case 1:
      return 883;  // negative y for line 1
    case 2:
      return 839;  // and line 2
    case 3:
      return 796;  // all three
    case 4:
      return -100;
    case 5:
      return std::numeric_limits<std::int32_t>::min();
    case 6:
      return 1000;
    default:
      return static_cast<std::int32_t>(r.Below(3000));
  }
}

// Draws a kind with a chance in proportion to its weight. The weights add up to 103, so a log
// entry comes up 18 times in 103.
TEventKind PickKind(TRandom& r) {
  struct TWeight {
    TEventKind Kind;
    std::uint32_t Weight;
  };
  static constexpr TWeight kWeights[] = {{TEventKind::RegisterUserPlugin, 2},
                                         {TEventKind::LoadPlugin, 7},
                                         {TEventKind::UnloadPlugin, 4},
                                         {TEventKind::KeyDown, 13},
                                         {TEventKind::KeyUp, 10},
                                         {TEventKind::Click, 10},
                                         {TEventKind::AbleMenus, 4},
                                         {TEventKind::AddCar, 4},
                                         {TEventKind::AddSceneObject, 1},
                                         {TEventKind::Log, 18},
                                         {TEventKind::DestroyCar, 3},
                                         {TEventKind::DriveInputs, 10},
                                         {TEventKind::SetupCamera, 2},
                                         {TEventKind::PaintScene, 2},
                                         {TEventKind::PaintHUD, 10},
                                         {TEventKind::ViewSize, 3}};
  std::uint32_t total = 0;
  for (const TWeight& w : kWeights)
    total += w.Weight;
  std::uint32_t pick = r.Below(total);
  // Takes weights off the pick until it falls inside one. A pick of 10 loses 2 and then 7, and the
  // 1 that is left is below 4, which gives UnloadPlugin.
  for (const TWeight& w : kWeights) {
    if (pick < w.Weight)
      return w.Kind;
    pick -= w.Weight;
  }
  return TEventKind::KeyDown;
}

// The digit count is a minimum: Hex(87, 4) gives 0x0057, and a value that needs more digits is not
// cut.
std::string Hex(unsigned v, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, v);
  return buffer;
}

// Nine significant digits are enough to tell any two different finite floats apart.
std::string Float(double v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

}  // namespace

std::span<const TOperationFailure> OperationFailures() {
  return kOperationFailures;
}

// A linear search for the exact pair of operation and way of failing. A pair that is not listed
// gives kOperationFailureCount, which AddReached uses to leave it out.
std::size_t OperationFailureIndex(VxPluginCore::TOperationId operation, TCallFailure failure) {
  for (std::size_t i = 0; i < kOperationFailureCount; ++i)
    if (kOperationFailures[i].Operation == operation && kOperationFailures[i].Failure == failure)
      return i;
  return kOperationFailureCount;
}

// The SplitMix64 generator: the state moves on by a fixed odd step and the result is a scrambled
// copy of it. The unsigned overflow is intended and well defined, so a seed gives the same numbers
// on every platform. Changing a constant changes what every recorded seed stands for.
std::uint64_t TRandom::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The skip counts the calls let through first, while the text counts from 1: a throw with skip 2
// reads as "throw", the operation and "#3". An index beyond the table gives "?".
std::string DescribeFailure(const TPlannedFailure& failure) {
  if (failure.OperationFailure >= kOperationFailureCount)
    return "?";
  const TOperationFailure& f = kOperationFailures[failure.OperationFailure];
  return std::string(f.Failure == TCallFailure::Throw ? "throw " : "empty ") + f.Operation.Text() +
         " #" + std::to_string(failure.Skip + 1);
}

std::string DescribeEnding(TEnding ending) {
  switch (ending) {
    case TEnding::Unmap:
      return "library unmapped without UnloadPlugin (final)";
    case TEnding::Exit:
      return "process exits without UnloadPlugin, in a child (final); then UnloadPlugin";
    default:
      return "UnloadPlugin (final)";
  }
}

// Calls itself for the call-backs. EventOf returns events without call-backs of their own, so this
// goes one level deep.
std::string Describe(const TEvent& e) {
  std::string s;
  switch (e.Kind) {
    case TEventKind::RegisterUserPlugin:
      s = "RegisterUserPlugin";
      break;
    case TEventKind::LoadPlugin:
      s = "LoadPlugin";
      break;
    case TEventKind::UnloadPlugin:
      s = "UnloadPlugin";
      break;
    case TEventKind::KeyDown:
      s = "KeyDown(" + Hex(e.Key, 4) + ", shift " + Hex(e.Shift, 4) + ")";
      break;
    case TEventKind::KeyUp:
      s = "KeyUp(" + Hex(e.Key, 4) + ", shift " + Hex(e.Shift, 4) + ")";
      break;
    case TEventKind::Click:
      s = "Click(button)";
      break;
    case TEventKind::AbleMenus:
      s = std::string("AbleMenus(") + (e.Enable ? "true" : "false") + ")";
      break;
    case TEventKind::AddCar:
      // SameIdAs is only a flag; Index says which earlier vehicle lends its id.
      s = e.SameIdAs ? "AddCar(same id as vehicle #" + std::to_string(e.Index) + ")"
                     : std::string("AddCar(new id)");
      break;
    case TEventKind::AddSceneObject:
      s = "AddSceneObject";
      break;
    case TEventKind::Log:
      s = "Log(kind " + std::to_string(e.LogKind) + ", " +
          (e.Subject == TSubject::Empty ? std::string("empty object")
           : e.Subject == TSubject::Car ? "vehicle #" + std::to_string(e.Index)
                                        : "scene object #" + std::to_string(e.Index)) +
          ")";
      break;
    case TEventKind::DestroyCar:
      s = "DestroyCar(vehicle #" + std::to_string(e.Index) + ")";
      break;
    case TEventKind::DriveInputs:
      s = "DriveInputs(vehicle #" + std::to_string(e.Index) + ", " + Float(e.Inputs[0]) + ", " +
          Float(e.Inputs[1]) + ", " + Float(e.Inputs[2]) + ", " + Float(e.Inputs[3]) + ")";
      break;
    case TEventKind::SetupCamera:
      s = "SetupCamera(view kind " + std::to_string(e.View) + ")";
      break;
    case TEventKind::PaintScene:
      s = "PaintScene(view kind " + std::to_string(e.View) + ")";
      break;
    case TEventKind::PaintHUD:
      s = "PaintHUD(view kind " + std::to_string(e.View) + ")";
      break;
    case TEventKind::ViewSize:
      s = "ViewSize(" + std::to_string(e.Width) + " x " + std::to_string(e.Height) + ")";
      break;
  }
  if (!e.Failures.empty()) {
    s += " [";
    for (std::size_t i = 0; i < e.Failures.size(); ++i)
      s += (i ? ", " : "") + DescribeFailure(e.Failures[i]);
    s += "]";
  }
  // At counts from 0 and the text from 1, so an At of 0 reads as "inside call 1".
  for (const TCallBack& c : e.CallBacks)
    s += " {inside call " + std::to_string(c.At + 1) + ": " + Describe(EventOf(c)) + "}";
  return s;
}

// The kind is the index, so the names must stay in the order of the enumerators.
std::string_view CallBackKindName(TCallBackKind kind) {
  static constexpr std::string_view kNames[kCallBackKinds] = {
      "key down", "key up", "AbleMenus", "log entry", "vehicle destroy", "click"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Turns a call-back into an ordinary event that can be described like the others. Key, Enable and
// Index are copied whatever the kind, and only those the kind uses matter.
TEvent EventOf(const TCallBack& c) {
  TEvent e;
  switch (c.Kind) {
    case TCallBackKind::KeyDown:
      e.Kind = TEventKind::KeyDown;
      break;
    case TCallBackKind::KeyUp:
      e.Kind = TEventKind::KeyUp;
      break;
    case TCallBackKind::AbleMenus:
      e.Kind = TEventKind::AbleMenus;
      break;
    case TCallBackKind::Log:
      e.Kind = TEventKind::Log;
      // A call-back carries no log kind or subject of its own, so its entry is always of kind 1
      // and about a vehicle.
      e.LogKind = 1;
      e.Subject = TSubject::Car;
      break;
    case TCallBackKind::DestroyCar:
      e.Kind = TEventKind::DestroyCar;
      break;
    case TCallBackKind::Click:
      e.Kind = TEventKind::Click;
      break;
  }
  e.Key = c.Key;
  e.Enable = c.Enable;
  e.Index = c.Index;
  return e;
}

namespace {

// What a sequence being generated has made so far, that later events refer to.
struct TGenerated {
  // Counts additions only. A destroyed vehicle is still counted and can still be picked; TDelivery
  // then drops the event.
  std::uint32_t Cars = 0, Objects = 0;
  // A key pressed twice is listed twice, which makes it more likely to be picked again.
  std::vector<std::uint16_t> Pressed;  // keys pressed and not let go
};

// A key event's key: one already pressed now and then (`again` in 1 of `of`), else any key.
std::uint16_t PickKeyOf(TRandom& r, const TGenerated& g, std::uint32_t again, std::uint32_t of) {
  // The list is tested first, so with no key held down no number is drawn for the chance, and
  // Below is never asked for a position in an empty list.
  return (!g.Pressed.empty() && r.Chance(again, of))
             ? g.Pressed[r.Below(static_cast<std::uint32_t>(g.Pressed.size()))]
             : PickKey(r);
}

// A log entry's subject: an empty object now and then, mostly a vehicle, else a scene object.
void PickLogSubject(TRandom& r, const TGenerated& g, TEvent& e) {
  // With both sorts of subject present, one entry in ten is empty, one names a scene object and
  // eight name a vehicle. When one sort is missing the other takes over its share.
  const std::uint32_t what = r.Below(10);
  if (what == 0 || (g.Cars == 0 && g.Objects == 0)) {
    e.Subject = TSubject::Empty;
  } else if (g.Cars > 0 && (what != 1 || g.Objects == 0)) {
    e.Subject = TSubject::Car;
    e.Index = r.Below(g.Cars);
  } else {
    e.Subject = TSubject::SceneObject;
    e.Index = r.Below(g.Objects);
  }
}

// The arguments of an event of kind `e.Kind`.
void PickArguments(TRandom& r, TGenerated& g, TEvent& e) {
  // Also updates what was made so far, so it must run exactly once for each event and in the order
  // of the sequence.
  switch (e.Kind) {
    case TEventKind::KeyDown:
      e.Key = PickKeyOf(r, g, 1, 5);
      // One event in three has shift bits, drawn from the low 11 bits, the same range that the
      // decoder masks out.
      e.Shift = r.Chance(1, 3) ? static_cast<std::uint16_t>(r.Below(1u << 11)) : 0;
      g.Pressed.push_back(e.Key);
      break;
    case TEventKind::KeyUp:
      e.Key = PickKeyOf(r, g, 3, 4);
      e.Shift = r.Chance(1, 3) ? static_cast<std::uint16_t>(r.Below(1u << 11)) : 0;
      // Removes every copy of the key, so one KeyUp ends any number of repeated presses. A key
      // that was not pressed leaves the list as it is.
      std::erase(g.Pressed, e.Key);
      break;
    case TEventKind::AbleMenus:
      e.Enable = r.Chance(1, 2);
      break;
    case TEventKind::AddCar:
      e.SameIdAs = g.Cars > 0 && r.Chance(1, 8);
      // Drawn before the count goes up, so the index names an earlier vehicle and not the one
      // being added.
      e.Index = e.SameIdAs ? r.Below(g.Cars) : 0;
      ++g.Cars;
      break;
    case TEventKind::AddSceneObject:
      ++g.Objects;
      break;
    case TEventKind::Log:
      e.LogKind = r.Chance(3, 4) ? std::uint8_t{1} : static_cast<std::uint8_t>(r.Next());
      PickLogSubject(r, g, e);
      // From 0.0 to 9999.9 in steps of a tenth. Each event draws its own time, so time may run
      // backwards within a sequence.
      e.Time = static_cast<double>(r.Below(100000)) / 10.0;
      break;
    case TEventKind::DestroyCar:
    case TEventKind::DriveInputs:
      // Without vehicles the index is 0, which lies beyond the empty list, and delivery ignores
      // the event. DestroyCar draws inputs and a time as well, although its delivery reads only
      // the index; leaving them out would shift the later draws of a seed.
      e.Index = g.Cars > 0 ? r.Below(g.Cars) : 0;
      for (float& input : e.Inputs)
        input = PickInput(r);
      e.Time = static_cast<double>(r.Below(100000)) / 10.0;
      break;
    case TEventKind::SetupCamera:
    case TEventKind::PaintScene:
    case TEventKind::PaintHUD:
      // Nine in ten are between 0 and 4; the rest may be any byte.
      e.View = r.Chance(1, 10) ? static_cast<std::uint8_t>(r.Next())
                               : static_cast<std::uint8_t>(r.Below(5));
      break;
    case TEventKind::ViewSize:
      e.Width = PickWidth(r);
      e.Height = PickHeight(r);
      break;
    default:
      break;
  }
}

// One or two failures of the host calls the event makes, in some events.
void PickFailures(TRandom& r, TEvent& e) {
  const std::vector<TApplicable>& applicable = ApplicableFailures(e.Kind);
  // Faults in start-up, control mode and tracking are rarer, so that control is on with the
  // vehicle in front reported in most sequences.
  const bool rarely = e.Kind == TEventKind::Click || e.Kind == TEventKind::UnloadPlugin ||
                      e.Kind == TEventKind::Log || e.Kind == TEventKind::LoadPlugin;
  if (applicable.empty() || !(rarely ? r.Chance(1, 6) : r.Chance(2, 5)))
    return;
  // An upper bound: PlanFailure refuses a second failure of the same operation, so an event asked
  // to have two may end up with one.
  const std::uint32_t count = 1 + r.Below(2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TApplicable& a = applicable[r.Below(static_cast<std::uint32_t>(applicable.size()))];
    // Adding 1 makes the largest useful skip itself possible; Below leaves out its bound.
    PlanFailure(e, {a.OperationFailure, static_cast<std::uint8_t>(r.Below(a.MaxSkip + 1u))});
  }
}

}  // namespace

namespace {
// A call-back for an event now and then, from its own generator. Vehicle call-backs name a
// vehicle added before the event.
void PickCallBack(TRandom& r, const TGenerated& g, TEvent& e) {
  // The chance comes last, so the excluded kinds draw no number. AddCar could not be allowed as it
  // stands: PickArguments has already counted its vehicle, and the index below might name the one
  // still being added.
  if (e.Kind == TEventKind::AddCar || e.Kind == TEventKind::AddSceneObject ||
      e.Kind == TEventKind::ViewSize || e.Kind == TEventKind::RegisterUserPlugin || !r.Chance(1, 4))
    return;
  TCallBack c;
  // The call within the event, from 0 to 13, during which the call-back is to happen.
  c.At = static_cast<std::uint16_t>(r.Below(14));
  c.Kind = static_cast<TCallBackKind>(r.Below(kCallBackKinds));
  // Without a vehicle there is nothing to log or destroy, so the call-back becomes a click, which
  // needs none.
  if ((c.Kind == TCallBackKind::Log || c.Kind == TCallBackKind::DestroyCar) && g.Cars == 0)
    c.Kind = TCallBackKind::Click;
  c.Key = PickKeyOf(r, g, 1, 2);
  c.Enable = r.Chance(1, 2);
  c.Index = g.Cars > 0 ? r.Below(g.Cars) : 0;
  e.CallBacks.push_back(c);
}
}  // namespace

// The same seed, length and callBacks setting give the same sequence. The drawing order is fixed:
// the library's setup, an optional opening, the random events and the ending last.
TSequence Generate(std::uint64_t seed, std::size_t length, bool callBacks) {
  TRandom r(seed);
  // Call-backs have a generator of their own, so turning them on adds them to the events and
  // leaves everything else drawn from the seed unchanged.
  TRandom calling(seed ^ 0x9E3779B97F4A7C15ull);
  TSequence seq;
  seq.Seed = seed;
  seq.Services = !r.Chance(1, 10);
  seq.HostTab = r.Chance(1, 4);
  const std::uint32_t start = r.Below(10);
  // Seven sequences in ten start pristine, two with a form left and one with that form disabled.
  seq.Start = start < 7   ? TLibraryStart::Pristine
              : start < 9 ? TLibraryStart::FormLeft
                          : TLibraryStart::FormLeftDisabled;
  TGenerated g;
  seq.Events.reserve(length);
  // Most sequences start the way a host does: identify, then load.
  if (length >= 2 && r.Chance(4, 5)) {
    seq.Events.push_back(MakeEvent(TEventKind::RegisterUserPlugin));
    seq.Events.push_back(MakeEvent(TEventKind::LoadPlugin));
  }
  // Vehicles on the road from the start in most sequences, so that switches are common.
  if (r.Chance(3, 4))
    for (std::uint32_t n = 1 + r.Below(3); n > 0 && seq.Events.size() < length; --n) {
      seq.Events.push_back(MakeEvent(TEventKind::AddCar));
      // Counted by hand because these events do not pass through PickArguments. Without it the
      // events below would not know of these vehicles.
      ++g.Cars;
    }
  // And in many the person at the simulator starts control at once.
  if (seq.Events.size() < length && r.Chance(1, 2))
    seq.Events.push_back(MakeEvent(TEventKind::Click));
  while (seq.Events.size() < length) {
    TEvent e;
    e.Kind = PickKind(r);
    // Comes before the failures and the call-back, since the call-back's key and vehicle are
    // picked from what this step has updated.
    PickArguments(r, g, e);
    PickFailures(r, e);
    if (callBacks)
      PickCallBack(calling, g, e);
    seq.Events.push_back(std::move(e));
  }
  // Most sequences end with UnloadPlugin; a few with the library unmapped or the process
  // leaving without it.
  const std::uint32_t ending = r.Below(40);
  // One sequence in forty ends unmapped and one in forty by leaving the process; the other 38
  // unload.
  seq.Ending = ending == 0 ? TEnding::Unmap : ending == 1 ? TEnding::Exit : TEnding::Unload;
  return seq;
}

namespace {
// Reads the input from front to back and never fails: past the end it delivers zeros, so a
// sequence cut off in the middle of an event still decodes.
class TReader {
 public:
  explicit TReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Done() const { return at_ >= bytes_.size(); }
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t Dword() {
    return static_cast<std::uint32_t>(Word() | (std::uint32_t{Word()} << 16));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};
}  // namespace

namespace {

// A log entry's kind, subject and time; its subject by its number among those added.
void DecodeLog(std::uint8_t op, TReader& in, const TGenerated& g, TEvent& e) {
  e.LogKind = (op & 0x80) ? in.Byte() : std::uint8_t{1};
  // Two bits give four values, and the fourth folds back onto the first subject. The upper of the
  // two is also the bit that announces failures, so the values 2 and 3 always come with some.
  e.Subject = static_cast<TSubject>(((op >> 4) & 3) % 3);
  e.Index = in.Byte();
  // The index byte has been read in any case. When nothing of the subject's sort exists it stays
  // unreduced, and delivery drops the entry because its list is empty.
  if (e.Subject == TSubject::Car && g.Cars > 0)
    e.Index %= g.Cars;
  if (e.Subject == TSubject::SceneObject && g.Objects > 0)
    e.Index %= g.Objects;
  e.Time = in.Byte();
}

// A vehicle's driving inputs: raw floats, or fractions of a byte.
void DecodeDriveInputs(std::uint8_t op, TReader& in, const TGenerated& g, TEvent& e) {
  // Without vehicles no index byte is read, so the inputs begin one byte earlier in that case.
  e.Index = g.Cars > 0 ? in.Byte() % g.Cars : 0;
  // The high bit of the op byte selects four raw bytes for each input, which can express any
  // float. Otherwise one byte covers 0 to 1: 51 gives 0.2 and 255 gives 1.0.
  for (float& input : e.Inputs)
    input = (op & 0x80) ? std::bit_cast<float>(in.Dword()) : static_cast<float>(in.Byte()) / 255.0f;
  e.Time = in.Byte();
}

// The arguments of an event of kind `e.Kind`, from its op byte and the bytes after it.
void DecodeArguments(std::uint8_t op, TReader& in, TGenerated& g, TEvent& e) {
  // How many bytes an event takes depends on its op byte and on what was added before it, so
  // events can be decoded only in order from the start.
  switch (e.Kind) {
    case TEventKind::KeyDown:
    case TEventKind::KeyUp:
      // Small codes are the table keys, so that short inputs reach them.
      e.Key = (op & 0x80) ? in.Word() : kTableKeys[in.Byte() % std::size(kTableKeys)];
      e.Shift = (op & 0x40) ? static_cast<std::uint16_t>(in.Word() & 0x07FF) : 0;
      break;
    case TEventKind::AbleMenus:
      e.Enable = (op & 0x10) != 0;
      break;
    case TEventKind::AddCar:
      // The flag is ignored for the first vehicle, which has no earlier id to repeat; no index
      // byte is read then either.
      e.SameIdAs = g.Cars > 0 && (op & 0x10);
      e.Index = e.SameIdAs ? in.Byte() % g.Cars : 0;
      ++g.Cars;
      break;
    case TEventKind::AddSceneObject:
      ++g.Objects;
      break;
    case TEventKind::Log:
      DecodeLog(op, in, g, e);
      break;
    case TEventKind::DestroyCar:
      e.Index = g.Cars > 0 ? in.Byte() % g.Cars : 0;
      break;
    case TEventKind::DriveInputs:
      DecodeDriveInputs(op, in, g, e);
      break;
    case TEventKind::SetupCamera:
    case TEventKind::PaintScene:
    case TEventKind::PaintHUD:
      e.View = in.Byte();
      break;
    case TEventKind::ViewSize:
      // The short form covers 0 to 65535. Negative sizes need the four-byte form, chosen for width
      // and height by separate bits.
      e.Width = static_cast<std::int32_t>((op & 0x80) ? in.Dword() : in.Word());
      e.Height = static_cast<std::int32_t>((op & 0x40) ? in.Dword() : in.Word());
      break;
    default:
      break;
  }
}

// The event's failures, when its op byte says it has some: a count, then a failure and a skip each.
void DecodeFailures(std::uint8_t op, TReader& in, TEvent& e) {
  if (!(op & 0x20))
    return;
  const std::uint8_t count = static_cast<std::uint8_t>(1 + (in.Byte() & 1));
  const std::vector<TApplicable>& applicable = ApplicableFailures(e.Kind);
  for (std::uint8_t i = 0; i < count; ++i) {
    // Both bytes are read before the test for an empty list, so the length of this part does not
    // depend on which failures the kind allows.
    const std::uint8_t which = in.Byte();
    const std::uint8_t skip = in.Byte();
    if (applicable.empty())
      continue;
    const TApplicable& a = applicable[which % applicable.size()];
    // Brings the skip into its range: with a MaxSkip of 2, a skip byte of 7 becomes 1. PlanFailure
    // may still refuse the result, and then the event has fewer failures than announced.
    PlanFailure(e, {a.OperationFailure, static_cast<std::uint8_t>(skip % (a.MaxSkip + 1u))});
  }
}

}  // namespace

// One header byte sets up the library and the ending, and events follow until the input or
// maxEvents runs out. Any input decodes to a valid sequence; an empty one gives a zero header and
// no events. Decoded events carry no call-backs.
TSequence Decode(std::span<const std::uint8_t> bytes, std::size_t maxEvents) {
  TReader in(bytes);
  TSequence seq;
  const std::uint8_t header = in.Byte();
  // The services are missing only when all three low bits are zero, one header in eight. A header
  // of 0x59 has services and a host tab, and the value 1 for both start and ending.
  seq.Services = (header & 0x07) != 0;
  seq.HostTab = (header & 0x08) != 0;
  seq.Start = static_cast<TLibraryStart>(((header >> 4) & 3) % 3);
  seq.Ending = static_cast<TEnding>(((header >> 6) & 3) % 3);
  TGenerated g;
  while (!in.Done() && seq.Events.size() < maxEvents) {
    TEvent e;
    const std::uint8_t op = in.Byte();
    // The low four bits choose the kind, and the modulo keeps the result within the enumerators.
    // The upper four are left for the flags that the two decoders below test.
    e.Kind =
        static_cast<TEventKind>((op & 0x0F) % (static_cast<unsigned>(TEventKind::ViewSize) + 1));
    DecodeArguments(op, in, g, e);
    DecodeFailures(op, in, e);
    seq.Events.push_back(std::move(e));
  }
  return seq;
}

}  // namespace quarnel::validator
