// The simulated road and its vehicles: a straight road with several lanes one way, an ego
// vehicle on cruise control and traffic driven by the intelligent driver model. Every step the
// host calculates each vehicle's driving inputs, hands them to the vehicle's driving-input handler
// (TCar::CalculateDrivingInputs) and moves the vehicle with what came back.
//
// Coordinates: x runs along the road in the driving direction, y across it with the road's centre
// line at 0; negative y is to the left, and so is every negative lateral offset or shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "hostmodel/Host.h"

namespace quarnel::simulator {

// x^4, bit for bit as std::pow(x, 4) gives it, mostly without calling it.
double FourthPower(double x);

struct TRoad {
  int Lanes = 3;
  double LaneWidth = 3.5;
  // Lane 0 is the leftmost lane.
  double LaneCentre(int lane) const { return (lane - (Lanes - 1) / 2.0) * LaneWidth; }
  double LeftEdge() const { return -Lanes * LaneWidth / 2; }
  double RightEdge() const { return Lanes * LaneWidth / 2; }
  int NearestLane(double y) const;
};

// What a vehicle's commands did, for the run's summary.
struct TCommandCounts {
  int LaneChangesStarted = 0;
  int LaneChangesCompleted = 0;
  int LaneChangesAbsorbed = 0;  // repeated while one was under way
  int LaneChangesRefused = 0;   // would have left the road
  int ShiftsStarted = 0;
  int ShiftsCompleted = 0;
};

class TTraffic;
class TVehicle;

// Storage for a traffic's vehicles: slots of one size, each on the start of a cache line, taken
// from blocks in the order they are asked for (or given back and taken again), so that vehicles
// made one after the other lie side by side.
class TVehicleSlots {
 public:
  TVehicleSlots() = default;
  ~TVehicleSlots();
  TVehicleSlots(const TVehicleSlots&) = delete;
  TVehicleSlots& operator=(const TVehicleSlots&) = delete;

  // Room for one TVehicle.
  void* Take();
  void Give(void* slot);

 private:
  std::vector<void*> blocks_;
  std::byte* next_ = nullptr;  // in the newest block, up to end_
  std::byte* end_ = nullptr;
  void* free_ = nullptr;  // the slots given back, a list through them
};

// Destroys a vehicle and gives its slot back to its traffic's.
struct TVehicleDelete {
  void operator()(TVehicle* v) const;
};
using TVehiclePtr = std::unique_ptr<TVehicle, TVehicleDelete>;

class TVehicle final : public quarnel::hostmodel::ICarCommands {
 public:
  TVehicle(TTraffic& traffic, quarnel::hostmodel::TCar& car, int lane, double x, double speed,
           double desiredSpeed, int colour);
  TVehicle(const TVehicle&) = delete;
  TVehicle& operator=(const TVehicle&) = delete;

  // ChangeLane: the change to the neighbouring lane, at a constant lateral speed, is spread over
  // `distance` metres of travel (at least 5 m/s assumed), and no faster than the lateral speed
  // limit: 2.5 m/s when quick, 1 m/s when slow. A change towards a road edge from the outermost
  // lane is refused; one asked for while another is under way is absorbed.
  void ChangeLane(bool toLeft, double distance, bool quick) override;
  // SetLateralShift: [low, high] is a band of offsets from the lane's centre (negative: left);
  // the vehicle moves to its midpoint, within the road's edges, at a constant lateral speed set
  // by where the band lies: beyond the room the lane leaves beside the vehicle (the band's bound
  // nearer the centre further out than half the lane less half the vehicle), the vehicle must
  // cross the lane's marking to reach it, and swerves there at QuickShiftSpeed; inside that
  // room it drifts at SlowShiftSpeed. The same target asked for again is absorbed. (0, 0)
  // brings it back to the centre, at the slow speed.
  void SetLateralShift(float low, float high) override;
  static constexpr double QuickShiftSpeed = 2.0;  // m/s
  static constexpr double SlowShiftSpeed = 0.5;   // m/s

  quarnel::hostmodel::TCar& Car() const { return *car_; }
  std::uint64_t Id() const { return id_; }
  int Lane() const;  // the lane the vehicle's centre is in
  int TargetLane() const { return targetLane_; }
  bool ChangingLane() const { return changing_; }
  double ShiftTarget() const { return shift_; }
  // Offset from the centre of the lane the vehicle is in.
  double LateralOffset() const;
  double TargetY() const;
  // Its sideways speed over the last step in m/s (negative: to the left), and its heading from
  // the road's direction in radians (negative: to the left), from that and its speed.
  double LateralSpeed() const { return lateralVelocity_; }
  double Heading() const;

  // What a step reads and writes of every vehicle comes first: the first two cache lines of its
  // slot (see TVehicleSlots); what it does not, after them.
  double X = 0, Y = 0, Speed = 0, DesiredSpeed = 0;
  double Length = 4.5, Width = 1.8;
  // The inputs of the last step: as the host calculated them and as the vehicle drove with them.
  quarnel::hostmodel::TDrivingInputs Calculated, Applied;
  double Acceleration = 0;

 private:
  friend class TTraffic;
  friend struct TVehicleDelete;
  // The lateral speed of a shift to the band [low, high] (low not above high).
  double ShiftSpeed(double low, double high) const;

  double shift_ = 0;
  double lateralSpeed_ = 0;     // the pace of the move under way, m/s
  double lateralVelocity_ = 0;  // as it moved in the last step
  int targetLane_;
  bool changing_ = false;
  bool shifting_ = false;

 public:
  bool Ego = false;
  int Colour = 0;

 private:
  TTraffic& traffic_;
  quarnel::hostmodel::TCar* car_;
  std::uint64_t id_;
  // The acceleration the driver model wants this step (the lanes sorted from scratch).
  double wanted_ = 0;
};

// How the per-lane order of the vehicles is brought up to date after they moved.
enum class TLaneOrdering {
  // From the previous order: vehicles that changed lanes are moved to their new lane, and each
  // lane is re-sorted by insertion, falling back to a full sort past a budget of moves.
  Incremental,
  // Every lane rebuilt from the vehicle list and sorted from scratch (the reference the
  // incremental order is checked and measured against).
  FromScratch,
};

struct TTrafficOptions {
  std::uint64_t Seed = 1;
  double EgoSpeed = 100 / 3.6;  // cruise control set speed, m/s
  double Behind = 250;          // the simulated stretch: this far behind the ego ...
  double Ahead = 400;           // ... to this far ahead
  TLaneOrdering Ordering = TLaneOrdering::Incremental;
};

class TTraffic {
 public:
  TTraffic(quarnel::hostmodel::THost& host, const TTrafficOptions& options);
  // Withdraws the commands of every car in the host at once (THost::WithdrawCommands): a host
  // carries one traffic.
  ~TTraffic();

  // One fixed step of `dt` seconds starting at `time`.
  void Step(double time, double dt);

  const TRoad& Road() const { return road_; }
  TVehicle& Ego() const { return *ego_; }
  // In the order they came onto the road, which is ascending id: the order in which their
  // handlers are called.
  const std::vector<TVehiclePtr>& Vehicles() const { return vehicles_; }
  TVehicle* Find(std::uint64_t id) const;
  // Nearest vehicle ahead of (behind) `v` in `lane` within `range` metres, or null.
  TVehicle* Ahead(const TVehicle& v, int lane, double range) const;
  TVehicle* Behind(const TVehicle& v, int lane, double range) const;
  // The vehicles in `lane` in ascending x (equal x: ascending id), as of the end of the last step.
  const std::vector<TVehicle*>& InLane(int lane) const;
  // Times the incremental ordering gave up on insertion and sorted a lane in full.
  std::uint64_t FullSorts() const { return fullSorts_; }

  double EgoSetSpeed() const { return egoSetSpeed_; }
  void SetEgoSetSpeed(double speed);

  TCommandCounts Counts;
  // Steps in which a handler changed a vehicle's accelerator (brake) from what the host
  // calculated.
  int AcceleratorOverrides = 0, BrakeOverrides = 0;
  int Destroyed = 0, Entered = 0;

  static constexpr double MaxEngineAcceleration = 3.0;  // m/s^2 at accelerator 1
  static constexpr double MaxBraking = 8.0;             // m/s^2 at brake 1
  static constexpr double MaxSpeed = 50.0;

 private:
  friend class TVehicle;  // its commands' Commanded
  friend struct TVehicleDelete;
  void Sort();
  void SortFromScratch();
  void SortIncrementally();
  // Puts the vehicles not yet in a lane's list into theirs, where they belong in its order.
  void PlaceUnplaced();

  // The step with the lanes kept in order: each lane walked from the front for the driver model
  // and the calculated inputs, the handlers called in the vehicles' order, then each lane walked
  // again for the motion, which leaves it in order once more.
  void StepIncrementally(double time, double dt);
  // Sets every vehicle's calculated inputs, lane by lane from the front, each vehicle's leader its
  // neighbour. With `check`, stops and returns false at the first vehicle out of its lane's order
  // or in another lane (moved by hand since the last step).
  bool PrepareLanes(bool check);
  bool PrepareLane(std::size_t lane, bool check);
  void DeliverInputs(double time);
  // Which vehicles' cars have a driving-input handler, as the host has them now.
  void FindHandled();
  // Hands `v`'s calculated inputs to its handler and applies what comes back.
  void Deliver(TVehicle& v, double time);
  // A command changed `v`'s target while the handlers are called: where its turn is still to
  // come, its steering input follows, as calculated then.
  void Commanded(TVehicle& v);
  // Moves the vehicles of each lane and restores the lanes' order.
  void MoveLanes(double dt);
  void MoveLane(std::size_t lane, double dt);
  // One step's motion with the inputs applied: along the road, and sideways towards the target.
  void Move(TVehicle& v, double dt);
  void MoveTowardsTarget(TVehicle& v, double dt);

  // The step with every lane sorted from scratch, the reference the kept order is checked
  // against: each vehicle's leader found by a search of its lane, the inputs calculated and
  // handed over vehicle by vehicle.
  void StepFromScratch(double time, double dt);
  void DriverModel();
  void CalculateAndDeliver(TVehicle& v, double time);

  // `ahead`: the nearest vehicle of greater x in v's lane at any distance (null: none), or v
  // itself to have the lane searched. The vehicle v follows: `ahead` within the look-ahead, or
  // the nearest in the lane it changes to where that is nearer; null for none.
  // Inlined where v keeps its lane; the searches are LeaderSearched's.
  const TVehicle* Leader(const TVehicle& v, const TVehicle* ahead) const;
  const TVehicle* LeaderSearched(const TVehicle& v, const TVehicle* ahead) const;
  // The driver model as first written (the reference ordering's).
  double IdmAcceleration(const TVehicle& v, double desired, const TVehicle* ahead) const;
  TVehicle& Add(int lane, double x, double speed, double desired, bool ego = false);
  void Populate();
  void RemoveAndSpawn(double dt);
  // Vehicles outside [rear, front] leave the road (the ego never does).
  void RemoveLeaving(double rear, double front);
  // Takes the vehicles outside [rear, front] out of the lanes' lists into gone_.
  void TakeLeavingFromLanes(double rear, double front);
  // Destroys the vehicles in gone_, in the vehicles' order.
  void DestroyGone();
  void Spawn(double dt, double rear, double front);
  double LaneSpeed(int lane);

  quarnel::hostmodel::THost& host_;
  TRoad road_;
  TTrafficOptions options_;
  std::mt19937_64 random_;
  TVehicleSlots slots_;  // before the vehicles: they go first
  std::vector<TVehiclePtr> vehicles_;
  TVehicle* ego_ = nullptr;
  double egoSetSpeed_;
  std::uint64_t nextId_ = 100;
  // Per lane, the vehicles in that lane in ascending x, brought up to date by Sort.
  std::vector<std::vector<TVehicle*>> byLane_;
  // Per lane, the y from which (inclusive) and up to which (exclusive) TRoad::NearestLane gives
  // that lane, within a range far wider than the road.
  struct TLaneBounds {
    double From, To;
  };
  std::vector<TLaneBounds> laneBounds_;
  // Vehicles added since the last Sort, not yet in any lane's list; and, during a Sort, those
  // that left their list's lane.
  std::vector<TVehicle*> unplaced_;
  // The vehicles leaving the road in a step: as taken from the lanes, and then as let go of by
  // the vehicle list.
  std::vector<TVehicle*> gone_;
  std::vector<TVehiclePtr> leaving_;
  std::uint64_t fullSorts_ = 0;
  // The vehicles whose car had a driving-input handler when the host's count of handler changes
  // was handlersSeen_, in the vehicles' order.
  std::vector<TVehicle*> handled_;
  std::uint64_t handlersSeen_ = 0;
  // The vehicle whose handler is being called, or null.
  const TVehicle* delivering_ = nullptr;
};

}  // namespace quarnel::simulator
