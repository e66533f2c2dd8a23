#include "simulator/Traffic.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarnel::simulator {
namespace {

// Intelligent driver model parameters.
constexpr double kIdmAcceleration = 1.5;
constexpr double kIdmComfortBraking = 2.0;
constexpr double kIdmMinGap = 2.0;
constexpr double kIdmHeadway = 1.5;
constexpr double kLookAhead = 300.0;
constexpr double kSpawnGap = 60.0;
constexpr double kSpawnRate = 0.35;  // vehicles per second and lane, where there is room

float Clamp01(float v) {
  if (!(v >= 0.0f))
    return 0.0f;  // also NaN
  return v > 1.0f ? 1.0f : v;
}

// The lanes' order: ascending x, and ascending id (unique) among equal x, so that any correct
// sort gives the same order.
bool Before(const TVehicle* a, const TVehicle* b) {
  return a->X != b->X ? a->X < b->X : a->Id() < b->Id();
}

// Sorts `list` by insertion, giving up once more than `budget` elements have been moved; the list
// is then still a permutation of what it was. Returns whether it is sorted.
bool InsertionSort(std::vector<TVehicle*>& list, std::size_t budget) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    TVehicle* v = list[i];
    std::size_t j = i;
    while (j > 0 && Before(v, list[j - 1])) {
      list[j] = list[j - 1];
      --j;
      if (budget-- == 0) {
        list[j] = v;
        return false;
      }
    }
    list[j] = v;
  }
  return true;
}

// a * b as the rounded product `p` and its exact error `e` (Dekker), without fused multiply-add.
void TwoProductSplit(double a, double b, double& p, double& e) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  p = a * b;
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

double Uniform(std::mt19937_64& random, double low, double high) {
  // From the raw 64-bit draws, so that a seed gives the same traffic with any standard library.
  const double unit = static_cast<double>(random() >> 11) * 0x1.0p-53;
  return low + (high - low) * unit;
}

}  // namespace

namespace {

// x^4 to about 2^-100 relative: x^2 = s + sl exactly, s^2 = h + hl exactly, and the rest of
// (s + sl)^2 folded into the tail. Rounded, that is the nearest double to x^4 unless x^4 lies
// close to the midpoint between two doubles; then, and outside the range where every part stays
// a normal number, std::pow decides. std::pow is within 0.52 units in the last place, so where
// the exact value is within 0.45 of one of r it cannot give another. TwoProduct is exact either
// way, so both versions give the same bits.
template <void (*TwoProduct)(double, double, double&, double&)>
double FourthPowerWith(double x) {
  if (!(std::abs(x) >= 0x1p-200 && std::abs(x) <= 0x1p200))
    return std::pow(x, 4);
  double s = 0, sl = 0, h = 0, hl = 0;
  TwoProduct(x, x, s, sl);
  TwoProduct(s, s, h, hl);
  const double tail = hl + (2 * s * sl + sl * sl);
  const double r = h + tail;
  const double rest = tail - (r - h);  // x^4 - r, to far below r's last place
  const double ulp =
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) & 0x7ff0000000000000u) * 0x1p-52;
  if (std::abs(rest) < 0.45 * ulp)
    return r;
  return std::pow(x, 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("fma"))) void TwoProductFused(double a, double b, double& p, double& e) {
  p = a * b;
  e = __builtin_fma(a, b, -p);
}
__attribute__((target("fma"))) double FourthPowerFused(double x) {
  return FourthPowerWith<TwoProductFused>(x);
}
const bool kHasFma = __builtin_cpu_supports("fma");
#endif

}  // namespace

double FourthPower(double x) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasFma)
    return FourthPowerFused(x);
#endif
  return FourthPowerWith<TwoProductSplit>(x);
}

int TRoad::NearestLane(double y) const {
  const int lane = static_cast<int>(std::floor((y - LeftEdge()) / LaneWidth));
  return std::clamp(lane, 0, Lanes - 1);
}

// ---- TVehicle ---------------------------------------------------------------------------------

TVehicle::TVehicle(TTraffic& traffic, quarnel::hostmodel::TCar& car, int lane, double x,
                   double speed, double desiredSpeed, int colour)
    : X(x),
      Y(traffic.Road().LaneCentre(lane)),
      Speed(speed),
      DesiredSpeed(desiredSpeed),
      Colour(colour),
      traffic_(traffic),
      car_(&car),
      id_(car.Id()),
      targetLane_(lane) {
  car_->SetCommands(this);
}

TVehicle::~TVehicle() {
  if (car_)
    car_->SetCommands(nullptr);
}

int TVehicle::Lane() const {
  return traffic_.Road().NearestLane(Y);
}

double TVehicle::LateralOffset() const {
  return Y - traffic_.Road().LaneCentre(Lane());
}

double TVehicle::Heading() const {
  return std::atan2(lateralVelocity_, Speed);
}

double TVehicle::TargetY() const {
  const TRoad& road = traffic_.Road();
  const double margin = Width / 2 + 0.1;
  return std::clamp(road.LaneCentre(targetLane_) + shift_, road.LeftEdge() + margin,
                    road.RightEdge() - margin);
}

void TVehicle::ChangeLane(bool toLeft, double distance, bool quick) {
  if (changing_) {
    ++traffic_.Counts.LaneChangesAbsorbed;
    return;
  }
  const int lane = targetLane_ + (toLeft ? -1 : 1);
  if (lane < 0 || lane >= traffic_.Road().Lanes) {
    ++traffic_.Counts.LaneChangesRefused;
    return;
  }
  targetLane_ = lane;
  changing_ = true;
  shifting_ = false;
  const double lateral = std::abs(TargetY() - Y);
  const double byDistance = std::max(distance, 1.0) / std::max(Speed, 5.0);
  const double bySpeedLimit = lateral / (quick ? 2.5 : 1.0);
  const double seconds = std::max(byDistance, bySpeedLimit);
  lateralSpeed_ = seconds > 0 ? lateral / seconds : lateral;
  ++traffic_.Counts.LaneChangesStarted;
}

void TVehicle::SetLateralShift(float low, float high) {
  if (!std::isfinite(low) || !std::isfinite(high))
    return;
  if (low > high)
    std::swap(low, high);
  const double target = (static_cast<double>(low) + high) / 2;
  if (target == shift_)
    return;  // absorbed: already moving there or there
  shift_ = target;
  if (!changing_) {
    shifting_ = true;
    lateralSpeed_ = ShiftSpeed(low, high);
  }
  ++traffic_.Counts.ShiftsStarted;
}

double TVehicle::ShiftSpeed(double low, double high) const {
  // How far the band's nearer bound lies from the lane's centre (0 for a band across it) ...
  const double nearer = low <= 0 && high >= 0 ? 0.0 : std::min(std::abs(low), std::abs(high));
  // ... against the room the lane leaves beside the vehicle.
  const double room = (traffic_.Road().LaneWidth - Width) / 2;
  return nearer > room ? QuickShiftSpeed : SlowShiftSpeed;
}

void TVehicle::MoveSideways(double dt) {
  const double before = Y;
  MoveTowardsTarget(dt);
  lateralVelocity_ = (Y - before) / dt;
}

void TVehicle::MoveTowardsTarget(double dt) {
  const double target = TargetY();
  const double step = lateralSpeed_ * dt;
  if (std::abs(target - Y) <= step) {
    Y = target;
    if (changing_) {
      changing_ = false;
      ++traffic_.Counts.LaneChangesCompleted;
    } else if (shifting_) {
      shifting_ = false;
      ++traffic_.Counts.ShiftsCompleted;
    }
  } else {
    Y += target > Y ? step : -step;
  }
}

// ---- TTraffic ---------------------------------------------------------------------------------

TTraffic::TTraffic(quarnel::hostmodel::THost& host, const TTrafficOptions& options)
    : host_(host), options_(options), random_(options.Seed), egoSetSpeed_(options.EgoSpeed) {
  byLane_.resize(static_cast<std::size_t>(road_.Lanes));
  ego_ = &Add(road_.Lanes / 2, 0.0, egoSetSpeed_, egoSetSpeed_, true);
  Populate();
  Sort();
}

TTraffic::~TTraffic() {
  // The host keeps the vehicles' host objects; the vehicles are let go of before the host goes.
  for (auto& v : vehicles_) {
    v->car_->SetCommands(nullptr);
    v->car_ = nullptr;
  }
}

TVehicle& TTraffic::Add(int lane, double x, double speed, double desired, bool ego) {
  quarnel::hostmodel::TCar& car = host_.AddCar(ego ? 1 : nextId_++);
  const int colour = ego ? 0 : 1 + static_cast<int>(Uniform(random_, 0, 6.999));
  vehicles_.push_back(std::make_unique<TVehicle>(*this, car, lane, x, speed, desired, colour));
  vehicles_.back()->Ego = ego;
  unplaced_.push_back(vehicles_.back().get());
  return *vehicles_.back();
}

double TTraffic::LaneSpeed(int lane) {
  // The left lanes are the fast ones; the ego's lane is a little slower than the ego.
  const double base = lane == road_.Lanes / 2  ? 90 / 3.6
                      : lane < road_.Lanes / 2 ? 115 / 3.6
                                               : 80 / 3.6;
  return base * Uniform(random_, 0.94, 1.06);
}

void TTraffic::Populate() {
  for (int lane = 0; lane < road_.Lanes; ++lane) {
    const bool egoLane = lane == ego_->Lane();
    // In the ego's lane the first vehicle in front is close, so that there is one to take over.
    double x = egoLane ? 40.0 : -options_.Behind + Uniform(random_, 10, 60);
    while (x < options_.Ahead - 20) {
      if (!egoLane || x > 20) {
        const double speed = LaneSpeed(lane);
        Add(lane, x, speed, speed);
      }
      x += Uniform(random_, 55, 110);
    }
    if (egoLane)
      for (double back = -Uniform(random_, 50, 80); back > -options_.Behind + 10;
           back -= Uniform(random_, 60, 120)) {
        const double speed = LaneSpeed(lane);
        Add(lane, back, speed, speed);
      }
  }
}

void TTraffic::SetEgoSetSpeed(double speed) {
  egoSetSpeed_ = std::clamp(speed, 0.0, MaxSpeed);
}

TVehicle* TTraffic::Find(std::uint64_t id) const {
  for (const auto& v : vehicles_)
    if (v->Id() == id)
      return v.get();
  return nullptr;
}

void TTraffic::Sort() {
  if (options_.Ordering == TLaneOrdering::FromScratch)
    SortFromScratch();
  else
    SortIncrementally();
}

void TTraffic::SortFromScratch() {
  unplaced_.clear();
  for (auto& lane : byLane_)
    lane.clear();
  for (const auto& v : vehicles_)
    byLane_[static_cast<std::size_t>(v->Lane())].push_back(v.get());
  for (auto& lane : byLane_)
    std::sort(lane.begin(), lane.end(), Before);
}

void TTraffic::SortIncrementally() {
  // Vehicles whose centre is now in another lane leave their list ...
  for (std::size_t lane = 0; lane < byLane_.size(); ++lane)
    std::erase_if(byLane_[lane], [&](TVehicle* v) {
      if (static_cast<std::size_t>(v->Lane()) == lane)
        return false;
      unplaced_.push_back(v);
      return true;
    });
  // ... the rest keep their order of the last sort, in which a step moves a vehicle past a few
  // others at most: insertion restores the order in about one pass. Moved more than that (the
  // vehicles placed anew by hand), a lane is sorted in full.
  for (auto& list : byLane_)
    if (!InsertionSort(list, 4 * list.size() + 64)) {
      std::sort(list.begin(), list.end(), Before);
      ++fullSorts_;
    }
  // ... and the new vehicles and those that changed lanes go in where they belong.
  PlaceUnplaced();
}

void TTraffic::PlaceUnplaced() {
  if (unplaced_.size() <= 16) {
    for (TVehicle* v : unplaced_) {
      auto& list = byLane_[static_cast<std::size_t>(v->Lane())];
      list.insert(std::upper_bound(list.begin(), list.end(), v, Before), v);
    }
  } else {
    // Many at once (the road being filled): appended and each lane sorted, the same order
    // (Before is a total order) in n log n rather than a shift of the list for each.
    for (TVehicle* v : unplaced_)
      byLane_[static_cast<std::size_t>(v->Lane())].push_back(v);
    for (auto& list : byLane_)
      std::sort(list.begin(), list.end(), Before);
  }
  unplaced_.clear();
}

const std::vector<TVehicle*>& TTraffic::InLane(int lane) const {
  return byLane_.at(static_cast<std::size_t>(lane));
}

TVehicle* TTraffic::Ahead(const TVehicle& v, int lane, double range) const {
  if (lane < 0 || lane >= road_.Lanes)
    return nullptr;
  const auto& list = byLane_[static_cast<std::size_t>(lane)];
  auto at = std::upper_bound(list.begin(), list.end(), v.X,
                             [](double x, const TVehicle* e) { return x < e->X; });
  for (; at != list.end(); ++at)
    if (*at != &v)
      return (*at)->X - v.X <= range ? *at : nullptr;
  return nullptr;
}

TVehicle* TTraffic::Behind(const TVehicle& v, int lane, double range) const {
  if (lane < 0 || lane >= road_.Lanes)
    return nullptr;
  const auto& list = byLane_[static_cast<std::size_t>(lane)];
  auto at = std::lower_bound(list.begin(), list.end(), v.X,
                             [](const TVehicle* e, double x) { return e->X < x; });
  while (at != list.begin()) {
    --at;
    if (*at != &v)
      return v.X - (*at)->X <= range ? *at : nullptr;
  }
  return nullptr;
}

void TTraffic::DriverModel() {
  if (options_.Ordering == TLaneOrdering::FromScratch) {
    for (const auto& v : vehicles_)
      v->wanted_ = IdmAcceleration(*v, v->Ego ? egoSetSpeed_ : v->DesiredSpeed, v.get());
    return;
  }
  // Each lane's list is in ascending x: the vehicle ahead of one is its next neighbour of
  // greater x, the one after it or, where that has the same x, the one ahead of that. Walked
  // from the front, that is the vehicle just done or the one ahead of it.
  for (const auto& list : byLane_) {
    const TVehicle* after = nullptr;
    const TVehicle* aheadOfAfter = nullptr;
    for (auto at = list.rbegin(); at != list.rend(); ++at) {
      TVehicle& v = **at;
      const TVehicle* ahead = after == nullptr ? nullptr : after->X > v.X ? after : aheadOfAfter;
      v.wanted_ = IdmAcceleration(v, v.Ego ? egoSetSpeed_ : v.DesiredSpeed, ahead);
      after = &v;
      aheadOfAfter = ahead;
    }
  }
}

double TTraffic::IdmAcceleration(const TVehicle& v, double desired, const TVehicle* ahead) const {
  const bool fromScratch = options_.Ordering == TLaneOrdering::FromScratch;
  // The reference ordering keeps the model as it was first written: a search of the lane for
  // the vehicle ahead and std::pow; the two give the same bits.
  const double relative = v.Speed / std::max(desired, 0.1);
  double a = kIdmAcceleration * (1 - (fromScratch ? std::pow(relative, 4) : FourthPower(relative)));
  const TVehicle* leader = ahead;
  if (ahead == &v || !std::isfinite(v.X))
    leader = Ahead(v, v.Lane(), kLookAhead);
  else if (leader && leader->X - v.X > kLookAhead)
    leader = nullptr;
  if (v.ChangingLane()) {
    const TVehicle* other = Ahead(v, v.TargetLane(), kLookAhead);
    if (other && (!leader || other->X < leader->X))
      leader = other;
  }
  if (leader) {
    const double gap = std::max(leader->X - v.X - (leader->Length + v.Length) / 2, 0.1);
    const double wanted =
        kIdmMinGap + std::max(0.0, v.Speed * kIdmHeadway +
                                       v.Speed * (v.Speed - leader->Speed) /
                                           (2 * std::sqrt(kIdmAcceleration * kIdmComfortBraking)));
    a -= kIdmAcceleration * (wanted / gap) * (wanted / gap);
  }
  return a;
}

void TTraffic::Step(double time, double dt) {
  Sort();
  // Inputs first, from one consistent state; then every handler; then the motion.
  DriverModel();
  for (std::size_t i = 0; i < vehicles_.size(); ++i) {
    TVehicle& v = *vehicles_[i];
    quarnel::hostmodel::TDrivingInputs in;
    in.Accelerator = Clamp01(static_cast<float>(v.wanted_ / MaxEngineAcceleration));
    in.Brake = Clamp01(static_cast<float>(-v.wanted_ / MaxBraking));
    // Steering, -1 full left to 1 full right, from the vehicle's sideways motion; and the
    // clutch, never used. Both are for the handler's information.
    const double sideways = v.TargetY() - v.Y;
    in.Third = static_cast<float>(std::clamp(sideways, -1.0, 1.0));
    in.Fourth = 0;
    v.Calculated = in;
    v.Car().CalculateDrivingInputs(time, in);
    in.Accelerator = Clamp01(in.Accelerator);
    in.Brake = Clamp01(in.Brake);
    if (in.Accelerator != v.Calculated.Accelerator)
      ++AcceleratorOverrides;
    if (in.Brake != v.Calculated.Brake)
      ++BrakeOverrides;
    v.Applied = in;
  }
  for (auto& vp : vehicles_) {
    TVehicle& v = *vp;
    v.Acceleration = v.Applied.Accelerator * MaxEngineAcceleration - v.Applied.Brake * MaxBraking;
    v.Speed = std::clamp(v.Speed + v.Acceleration * dt, 0.0, MaxSpeed);
    v.X += v.Speed * dt;
    v.MoveSideways(dt);
  }
  RemoveAndSpawn(dt);
  if (options_.Ordering == TLaneOrdering::FromScratch)
    Sort();
}

void TTraffic::RemoveLeaving(double rear, double front) {
  const auto leaving = [&](const TVehicle* v) { return !v->Ego && (v->X < rear || v->X > front); };
  // Vehicles that have left the stretch leave the road: the host destroys them. They leave
  // their lanes' lists first, where every vehicle is after a sort.
  std::size_t left = 0;
  if (options_.Ordering == TLaneOrdering::FromScratch) {
    for (auto& list : byLane_)
      left += std::erase_if(list, leaving);
  } else {
    // In order again after the motion, each lane's list has those behind the stretch at its
    // start and those ahead of it at its end.
    Sort();
    for (auto& list : byLane_) {
      auto first = list.begin(), last = list.end();
      while (first != last && leaving(*first))
        ++first;
      while (last != first && leaving(*(last - 1)))
        --last;
      left += static_cast<std::size_t>((first - list.begin()) + (list.end() - last));
      list.erase(last, list.end());
      list.erase(list.begin(), first);
    }
  }
  if (left > 0) {
    // One pass over the vehicles keeps the others in their order; the host then destroys the
    // vehicles that left, in the order they had.
    std::vector<std::unique_ptr<TVehicle>> gone;
    gone.reserve(left);
    auto kept = vehicles_.begin();
    for (auto& vp : vehicles_) {
      if (leaving(vp.get())) {
        gone.push_back(std::move(vp));
        continue;
      }
      if (&*kept != &vp)
        *kept = std::move(vp);
      ++kept;
    }
    vehicles_.erase(kept, vehicles_.end());
    for (auto& vp : gone) {
      quarnel::hostmodel::TCar& car = vp->Car();
      car.SetCommands(nullptr);
      vp->car_ = nullptr;
      vp.reset();
      host_.DestroyCar(car);
      ++Destroyed;
    }
  }
  if (options_.Ordering == TLaneOrdering::FromScratch)
    Sort();
}

void TTraffic::RemoveAndSpawn(double dt) {
  const double rear = ego_->X - options_.Behind, front = ego_->X + options_.Ahead;
  RemoveLeaving(rear, front);
  // New vehicles come in where there is room: ahead in lanes slower than the ego, behind in
  // faster ones.
  for (int lane = 0; lane < road_.Lanes; ++lane) {
    const double chance = Uniform(random_, 0, 1);
    const double speed = LaneSpeed(lane);
    if (chance > kSpawnRate * dt)
      continue;
    const auto& list = byLane_[static_cast<std::size_t>(lane)];
    if (speed < ego_->Speed) {
      if (list.empty() || list.back()->X < front - kSpawnGap) {
        Add(lane, front - 1, speed, speed);
        ++Entered;
      }
    } else {
      if (list.empty() || list.front()->X > rear + kSpawnGap) {
        Add(lane, rear + 1, speed, speed);
        ++Entered;
      }
    }
  }
  // The lists are in order: only the new vehicles are to be placed.
  if (options_.Ordering != TLaneOrdering::FromScratch)
    PlaceUnplaced();
}

}  // namespace quarnel::simulator
