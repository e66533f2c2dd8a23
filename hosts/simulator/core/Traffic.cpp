#include "simulator/Traffic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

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

// Without branches: the inputs' signs follow no pattern from one vehicle to the next. Below 0 (and
// NaN) masked to 0, -0 kept.
float Clamp01(float v) {
  const std::uint32_t keep = 0u - static_cast<std::uint32_t>(v >= 0.0f);
  const float low = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & keep);
  return low > 1.0f ? 1.0f : low;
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
inline void TwoProductSplit(double a, double b, double& p, double& e) {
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
// the exact value is within 0.45 of one of r it cannot give another. The products are exact
// either way, so both versions give the same bits.
bool InExactRange(double x) {
  return std::abs(x) >= 0x1p-200 && std::abs(x) <= 0x1p200;
}

// The most ratios FourthPowers takes at once.
constexpr std::size_t kFourthPowerBatch = 64;

// Inlined into each version, the CPU's own included: r, and whether std::pow is to decide.
[[gnu::always_inline]] inline double FourthPowerFrom(double x, double s, double sl, double h,
                                                     double hl, bool& slow) {
  const double tail = hl + (2 * s * sl + sl * sl);
  const double r = h + tail;
  const double rest = tail - (r - h);  // x^4 - r, to far below r's last place
  const double ulp =
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(r) & 0x7ff0000000000000u) * 0x1p-52;
  slow = !(std::abs(rest) < 0.45 * ulp) || !InExactRange(x);
  return r;
}

// Each version fills out[k] = x[k]^4 for k < n where the fast way settles it, and lists the
// others in `slow` (returning how many), for std::pow: without a branch on the way, as about one
// in ten of the ratios a step gives is left to it, in no pattern.
std::size_t FourthPowersSplit(const double* x, double* out, std::uint32_t* slow, std::size_t n) {
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    double s = 0, sl = 0, h = 0, hl = 0;
    TwoProductSplit(x[k], x[k], s, sl);
    TwoProductSplit(s, s, h, hl);
    bool isSlow = false;
    out[k] = FourthPowerFrom(x[k], s, sl, h, hl, isSlow);
    slow[m] = static_cast<std::uint32_t>(k);
    m += isSlow ? 1 : 0;
  }
  return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The products' errors by fused multiply-add, in one function with nothing called on the way.
__attribute__((target("fma"))) std::size_t FourthPowersFused(const double* x, double* out,
                                                             std::uint32_t* slow, std::size_t n) {
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = x[k];
    const double s = v * v, sl = __builtin_fma(v, v, -s);
    const double h = s * s, hl = __builtin_fma(s, s, -h);
    bool isSlow = false;
    out[k] = FourthPowerFrom(v, s, sl, h, hl, isSlow);
    slow[m] = static_cast<std::uint32_t>(k);
    m += isSlow ? 1 : 0;
  }
  return m;
}
const bool kHasFma = __builtin_cpu_supports("fma");
#endif

// out[k] = x[k]^4 for k < n, bit for bit as std::pow gives them: the fast way first for all of
// them, then std::pow for those it leaves.
void FourthPowers(const double* x, double* out, std::size_t n) {
  std::uint32_t slow[kFourthPowerBatch];
  std::size_t m = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasFma)
    m = FourthPowersFused(x, out, slow, n);
  else
#endif
    m = FourthPowersSplit(x, out, slow, n);
  for (std::size_t j = 0; j < m; ++j)
    out[slow[j]] = std::pow(x[slow[j]], 4);
}

}  // namespace

double FourthPower(double x) {
  double out = 0;
  FourthPowers(&x, &out, 1);
  return out;
}

namespace {

// TRoad::NearestLane, inlined into the lane walks.
inline int NearestLaneOf(const TRoad& road, double y) {
  const int lane = static_cast<int>(std::floor((y - road.LeftEdge()) / road.LaneWidth));
  return std::clamp(lane, 0, road.Lanes - 1);
}

}  // namespace

int TRoad::NearestLane(double y) const {
  return NearestLaneOf(*this, y);
}

namespace {

// Doubles in their order as integers of the same order (-0 before +0), and back.
std::int64_t OrderKey(double y) {
  const auto bits = std::bit_cast<std::int64_t>(y);
  return bits < 0 ? -(bits & 0x7fffffffffffffff) - 1 : bits;
}
double FromOrderKey(std::int64_t key) {
  return std::bit_cast<double>(key < 0 ? (-(key + 1)) | std::numeric_limits<std::int64_t>::min()
                                       : key);
}

// The lanes' bounds as NearestLaneOf draws them (it does not fall as y grows): each lane from the
// least y within +-kLaneSearchRange that it gives that lane or a greater one for, to that of the
// next lane. Beyond the range (and for NaN) no lane is found, and a walk that checks its vehicles
// by these bounds takes such a vehicle for one out of place: the slow way, which asks
// NearestLaneOf.
constexpr double kLaneSearchRange = 0x1p20;  // metres

double LeastWithLaneFrom(const TRoad& road, int lane) {
  std::int64_t low = OrderKey(-kLaneSearchRange), high = OrderKey(kLaneSearchRange);
  if (NearestLaneOf(road, kLaneSearchRange) < lane)
    return kLaneSearchRange;
  if (NearestLaneOf(road, -kLaneSearchRange) >= lane)
    return -kLaneSearchRange;
  // NearestLaneOf(low) < lane <= NearestLaneOf(high); the keys' distance is beyond int64's range.
  const auto distance = [&] {
    return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  };
  while (distance() > 1) {
    const std::int64_t mid = low + static_cast<std::int64_t>(distance() / 2);
    if (NearestLaneOf(road, FromOrderKey(mid)) >= lane)
      high = mid;
    else
      low = mid;
  }
  return FromOrderKey(high);
}

}  // namespace

// ---- TVehicle ---------------------------------------------------------------------------------

namespace {

// Where a vehicle `width` wide moves sideways to: `shift` from the centre of `lane`, within the
// road's edges.
inline double TargetYOn(const TRoad& road, int lane, double shift, double width) {
  const double margin = width / 2 + 0.1;
  return std::clamp(road.LaneCentre(lane) + shift, road.LeftEdge() + margin,
                    road.RightEdge() - margin);
}

}  // namespace

TVehicle::TVehicle(TTraffic& traffic, quarnel::hostmodel::TCar& car, int lane, double x,
                   double speed, double desiredSpeed, int colour)
    : X(x),
      Y(traffic.Road().LaneCentre(lane)),
      Speed(speed),
      DesiredSpeed(desiredSpeed),
      targetLane_(lane),
      Colour(colour),
      traffic_(traffic),
      car_(&car),
      id_(car.Id()) {
  car_->SetCommands(this);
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
  return TargetYOn(traffic_.Road(), targetLane_, shift_, Width);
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
  traffic_.Commanded(*this);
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
  traffic_.Commanded(*this);
}

double TVehicle::ShiftSpeed(double low, double high) const {
  // How far the band's nearer bound lies from the lane's centre (0 for a band across it) ...
  const double nearer = low <= 0 && high >= 0 ? 0.0 : std::min(std::abs(low), std::abs(high));
  // ... against the room the lane leaves beside the vehicle.
  const double room = (traffic_.Road().LaneWidth - Width) / 2;
  return nearer > room ? QuickShiftSpeed : SlowShiftSpeed;
}

// ---- TTraffic ---------------------------------------------------------------------------------

namespace {

// Steering, -1 full left to 1 full right, from the vehicle's sideways motion: for the handler's
// information.
float Steering(double targetY, double y) {
  return static_cast<float>(std::clamp(targetY - y, -1.0, 1.0));
}

// The inputs the host calculates for a vehicle whose driver model wants `wanted` m/s^2 and whose
// steering is `steering`; the clutch is never used.
quarnel::hostmodel::TDrivingInputs Inputs(double wanted, float steering) {
  quarnel::hostmodel::TDrivingInputs in;
  in.Accelerator = Clamp01(static_cast<float>(wanted / TTraffic::MaxEngineAcceleration));
  in.Brake = Clamp01(static_cast<float>(-wanted / TTraffic::MaxBraking));
  in.Third = steering;
  in.Fourth = 0;
  return in;
}

// Whether `v` has left the stretch [rear, front] (the ego never does).
bool Leaving(const TVehicle* v, double rear, double front) {
  return !v->Ego && (v->X < rear || v->X > front);
}

// Takes the vehicles outside [rear, front] from the ends of `list`, in ascending x, into `gone`.
void TakeLeavingFromEnds(std::vector<TVehicle*>& list, double rear, double front,
                         std::vector<TVehicle*>& gone) {
  auto first = list.begin(), last = list.end();
  while (first != last && Leaving(*first, rear, front))
    ++first;
  while (last != first && Leaving(*(last - 1), rear, front))
    --last;
  gone.insert(gone.end(), list.begin(), first);
  gone.insert(gone.end(), last, list.end());
  list.erase(last, list.end());
  list.erase(list.begin(), first);
}

// The walks over a lane ask for the vehicle this many places on while they work on one: the
// two cache lines a step touches.
constexpr std::ptrdiff_t kPrefetchAhead = 16;
void Prefetch(const TVehicle* v) {
  const char* at = reinterpret_cast<const char*>(v);
  __builtin_prefetch(at);
  __builtin_prefetch(at + 64);
}

bool ByIdBefore(const TVehiclePtr& v, std::uint64_t id) {
  return v->Id() < id;
}

constexpr std::size_t kSlotAlignment = 64;  // a cache line
constexpr std::size_t kSlotSize =
    (sizeof(TVehicle) + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
constexpr std::size_t kSlotsPerBlock = 512;

}  // namespace

TVehicleSlots::~TVehicleSlots() {
  for (void* block : blocks_)
    ::operator delete (block, std::align_val_t{kSlotAlignment});
}

void* TVehicleSlots::Take() {
  if (free_) {
    void* slot = free_;
    free_ = *static_cast<void**>(slot);
    return slot;
  }
  if (next_ == end_) {
    blocks_.reserve(blocks_.size() + 1);
    void* block = ::operator new (kSlotSize* kSlotsPerBlock, std::align_val_t{kSlotAlignment});
    blocks_.push_back(block);
    next_ = static_cast<std::byte*>(block);
    end_ = next_ + kSlotSize * kSlotsPerBlock;
  }
  void* slot = next_;
  next_ += kSlotSize;
  return slot;
}

void TVehicleSlots::Give(void* slot) {
  free_ = new (slot) void*(free_);
}

void TVehicleDelete::operator()(TVehicle* v) const {
  TVehicleSlots& slots = v->traffic_.slots_;
  v->~TVehicle();
  slots.Give(v);
}

TTraffic::TTraffic(quarnel::hostmodel::THost& host, const TTrafficOptions& options)
    : host_(host), options_(options), random_(options.Seed), egoSetSpeed_(options.EgoSpeed) {
  byLane_.resize(static_cast<std::size_t>(road_.Lanes));
  for (int lane = 0; lane < road_.Lanes; ++lane)
    laneBounds_.push_back({LeastWithLaneFrom(road_, lane), lane + 1 < road_.Lanes
                                                               ? LeastWithLaneFrom(road_, lane + 1)
                                                               : kLaneSearchRange});
  ego_ = &Add(road_.Lanes / 2, 0.0, egoSetSpeed_, egoSetSpeed_, true);
  Populate();
  Sort();
  FindHandled();
}

// A vehicle holds nothing of its own: the traffic's teardown lets every one go with its slot's
// block.
static_assert(std::is_trivially_destructible_v<TVehicle>);

TTraffic::~TTraffic() {
  // The host keeps the vehicles' host objects: their commands are withdrawn all at once, before
  // the host goes, and the vehicles go with the slots' blocks, none of them visited.
  host_.WithdrawCommands();
  for (TVehiclePtr& v : vehicles_)
    static_cast<void>(v.release());
}

TVehicle& TTraffic::Add(int lane, double x, double speed, double desired, bool ego) {
  // The ego is the first and the others' ids ascend: the vehicles are in ascending id.
  quarnel::hostmodel::TCar& car = host_.AddCar(ego ? 1 : nextId_++);
  const int colour = ego ? 0 : 1 + static_cast<int>(Uniform(random_, 0, 6.999));
  vehicles_.push_back(
      TVehiclePtr(new (slots_.Take()) TVehicle(*this, car, lane, x, speed, desired, colour)));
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
  const auto at = std::lower_bound(vehicles_.begin(), vehicles_.end(), id, ByIdBefore);
  return at != vehicles_.end() && (*at)->Id() == id ? at->get() : nullptr;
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

namespace {

// The driver model's acceleration on a free road, from the power of 4 of speed over desired speed
// ...
inline double FreeRoadAcceleration(double fourthPower) {
  return kIdmAcceleration * (1 - fourthPower);
}

// ... and what following a leader takes off it: at `gap` (FollowingGap), `closing` the vehicle's
// speed less its leader's.
inline double FollowingGap(const TVehicle& v, const TVehicle& leader) {
  return std::max(leader.X - v.X - (leader.Length + v.Length) / 2, 0.1);
}
inline double FollowingTerm(double speed, double closing, double gap) {
  const double dynamic = speed * kIdmHeadway +
                         speed * closing / (2 * std::sqrt(kIdmAcceleration * kIdmComfortBraking));
  // std::max(0.0, dynamic) (+0 for NaN and -0) by a mask, which the compiler makes vector code of.
  const std::uint64_t positive = 0u - static_cast<std::uint64_t>(0.0 < dynamic);
  const double wanted =
      kIdmMinGap + std::bit_cast<double>(std::bit_cast<std::uint64_t>(dynamic) & positive);
  return kIdmAcceleration * (wanted / gap) * (wanted / gap);
}

inline double SpeedRatio(const TVehicle& v, double desired) {
  return v.Speed / std::max(desired, 0.1);
}

}  // namespace

inline const TVehicle* TTraffic::Leader(const TVehicle& v, const TVehicle* ahead) const {
  // The common case, without a call: a vehicle keeping its lane follows the one ahead within the
  // look-ahead.
  if (ahead != &v && std::isfinite(v.X) && !v.ChangingLane())
    return ahead && ahead->X - v.X > kLookAhead ? nullptr : ahead;
  return LeaderSearched(v, ahead);
}

const TVehicle* TTraffic::LeaderSearched(const TVehicle& v, const TVehicle* ahead) const {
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
  return leader;
}

double TTraffic::IdmAcceleration(const TVehicle& v, double desired, const TVehicle* ahead) const {
  // As the model was first written: std::pow, and the vehicle ahead found by a search of the lane
  // when `ahead` is v itself.
  double a = FreeRoadAcceleration(std::pow(SpeedRatio(v, desired), 4));
  if (const TVehicle* leader = Leader(v, ahead))
    a -= FollowingTerm(v.Speed, v.Speed - leader->Speed, FollowingGap(v, *leader));
  return a;
}

void TTraffic::Step(double time, double dt) {
  if (options_.Ordering == TLaneOrdering::FromScratch)
    StepFromScratch(time, dt);
  else
    StepIncrementally(time, dt);
}

// ---- The step with the lanes kept in order ----------------------------------------------------

void TTraffic::StepIncrementally(double time, double dt) {
  // Inputs first, from one consistent state; then every handler; then the motion.
  if (!PrepareLanes(true)) {
    // Vehicles placed by hand since the last step: the lanes are put in order first.
    SortIncrementally();
    PrepareLanes(false);
  }
  DeliverInputs(time);
  MoveLanes(dt);
  RemoveAndSpawn(dt);
}

bool TTraffic::PrepareLanes(bool check) {
  for (std::size_t lane = 0; lane < byLane_.size(); ++lane)
    if (!PrepareLane(lane, check))
      return false;
  return true;
}

namespace {

// A batch of a lane's vehicles on their way through the driver model, each quantity in an array
// of its own, so that the passes over them are loops of independent steps that the compiler
// makes vector code of, two vehicles at a time: only the first n, rounded up to even, are
// written and read (Pad gives the one past an odd n values that compute harmlessly), so that a
// lane of a few vehicles costs a few vehicles' work, not a whole batch's.
struct TModelBatch {
  static constexpr std::size_t Size = kFourthPowerBatch;
  // Two doubles, and their bits: each operation on them is that of each double on its own.
  using TPair = double __attribute__((vector_size(16)));
  using TPairBits = std::int64_t __attribute__((vector_size(16)));
  static TPair Load(const std::array<double, Size>& from, std::size_t k) {
    TPair pair;
    std::memcpy(&pair, &from[k], sizeof pair);
    return pair;
  }
  static void Store(std::array<double, Size>& to, std::size_t k, TPair pair) {
    std::memcpy(&to[k], &pair, sizeof pair);
  }

  // What each vehicle's model takes from it and its leader.
  void Take(std::size_t k, TVehicle& v, double desired, const TVehicle* leader, float steering) {
    Vehicle[k] = &v;
    Speed[k] = v.Speed;
    Desired[k] = std::max(desired, 0.1);
    Led[k] = leader ? ~std::uint64_t{0} : 0;
    Gap[k] = leader ? FollowingGap(v, *leader) : 1.0;
    Closing[k] = leader ? v.Speed - leader->Speed : 0.0;
    Steering[k] = steering;
  }

  // The one past the first n, where n is odd: no leader, a gap and desired speed of 1.
  void Pad(std::size_t n) {
    if (n % 2 == 0)
      return;
    Vehicle[n] = nullptr;
    Speed[n] = 0.0;
    Desired[n] = 1.0;
    Led[n] = 0;
    Gap[n] = 1.0;
    Closing[n] = 0.0;
    Steering[n] = 0.0F;
  }

  // The driver model's acceleration of every vehicle in the batch, as the inputs' two pedals: two
  // vehicles at a time (the divisions dominate), each the same operations in the same order as
  // one on its own (FreeRoadAcceleration, FollowingTerm, Inputs).
  void Accelerate(std::size_t n) {
    Pad(n);
    const std::size_t even = n + n % 2;
    for (std::size_t k = 0; k < even; k += 2)
      Store(Ratio, k, Load(Speed, k) / Load(Desired, k));
    FourthPowers(Ratio.data(), Power.data(), even);
    const double closingScale = 2 * std::sqrt(kIdmAcceleration * kIdmComfortBraking);
    const TPair zero = {0.0, 0.0};
    for (std::size_t k = 0; k < even; k += 2) {
      const TPair speed = Load(Speed, k);
      const TPair dynamic = speed * kIdmHeadway + speed * Load(Closing, k) / closingScale;
      const TPair wanted =
          kIdmMinGap + reinterpret_cast<TPair>(reinterpret_cast<TPairBits>(dynamic) &
                                               (zero < dynamic));  // std::max(0.0, dynamic)
      const TPair q = wanted / Load(Gap, k);
      const TPair following = kIdmAcceleration * q * q;
      TPairBits led;
      std::memcpy(&led, &Led[k], sizeof led);
      const TPair a = kIdmAcceleration * (1 - Load(Power, k)) -
                      reinterpret_cast<TPair>(reinterpret_cast<TPairBits>(following) & led);
      Store(Accelerator, k, a / TTraffic::MaxEngineAcceleration);
      Store(Brake, k, -a / TTraffic::MaxBraking);
    }
  }

  // Sets the inputs of the first n.
  void Apply(std::size_t n) const {
    for (std::size_t k = 0; k < n; ++k) {
      quarnel::hostmodel::TDrivingInputs in;
      in.Accelerator = Clamp01(static_cast<float>(Accelerator[k]));
      in.Brake = Clamp01(static_cast<float>(Brake[k]));
      in.Third = Steering[k];
      in.Fourth = 0;
      // Both copies from the one in registers: read back from the first, the second would wait
      // for the stores to it.
      Vehicle[k]->Calculated = in;
      Vehicle[k]->Applied = in;  // unless a handler changes them
    }
  }

  // Left unset on purpose: a batch is made for every lane at every step.
  std::array<TVehicle*, Size> Vehicle;
  std::array<double, Size> Speed, Desired, Gap, Closing;
  std::array<std::uint64_t, Size> Led;  // all ones where the vehicle has a leader
  std::array<float, Size> Steering;
  std::array<double, Size> Ratio, Power, Accelerator, Brake;
};

}  // namespace

bool TTraffic::PrepareLane(std::size_t lane, bool check) {
  // The list is in ascending x: the vehicle ahead of one is its next neighbour of greater x, the
  // one after it or, where that has the same x, the one ahead of that. Walked from the front,
  // that is the vehicle just done or the one ahead of it. The walk goes in batches: first what
  // each vehicle's model needs of it and of its leader, then the model for the whole batch, then
  // the inputs.
  const auto& list = byLane_[lane];
  const TLaneBounds bounds = laneBounds_[lane];
  const TVehicle* after = nullptr;
  const TVehicle* aheadOfAfter = nullptr;
  TModelBatch batch;
  for (std::size_t left = list.size(); left > 0;) {
    const std::size_t n = std::min(left, TModelBatch::Size);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = left - 1 - k;
      TVehicle& v = *list[i];
      if (i >= static_cast<std::size_t>(kPrefetchAhead))
        Prefetch(list[i - static_cast<std::size_t>(kPrefetchAhead)]);
      if (check && ((after && Before(after, &v)) || !(v.Y >= bounds.From && v.Y < bounds.To)))
        return false;
      const TVehicle* ahead = after == nullptr ? nullptr : after->X > v.X ? after : aheadOfAfter;
      batch.Take(k, v, v.Ego ? egoSetSpeed_ : v.DesiredSpeed, Leader(v, ahead),
                 Steering(TargetYOn(road_, v.targetLane_, v.shift_, v.Width), v.Y));
      after = &v;
      aheadOfAfter = ahead;
    }
    batch.Accelerate(n);
    batch.Apply(n);
    left -= n;
  }
  return true;
}

void TTraffic::DeliverInputs(double time) {
  // Only the vehicles whose car has a handler are called, in the vehicles' order; a handler that
  // changes which cars have one has the rest of them found anew.
  struct TDelivering {
    const TVehicle*& to;
    ~TDelivering() { to = nullptr; }
  } const delivering{delivering_};
  if (host_.DrivingInputsChanges() != handlersSeen_)
    FindHandled();
  std::size_t next = 0;
  while (next < handled_.size()) {
    TVehicle& v = *handled_[next++];
    delivering_ = &v;
    Deliver(v, time);
    if (host_.DrivingInputsChanges() != handlersSeen_) {
      FindHandled();
      next = static_cast<std::size_t>(
          std::upper_bound(handled_.begin(), handled_.end(), v.Id(),
                           [](std::uint64_t id, const TVehicle* h) { return id < h->Id(); }) -
          handled_.begin());
    }
  }
}

void TTraffic::FindHandled() {
  handled_.clear();
  for (const auto& v : vehicles_)
    if (!v->Car().DrivingInputsHandler().IsEmpty())
      handled_.push_back(v.get());
  handlersSeen_ = host_.DrivingInputsChanges();
}

void TTraffic::Deliver(TVehicle& v, double time) {
  quarnel::hostmodel::TDrivingInputs in = v.Calculated;
  v.Car().CalculateDrivingInputs(time, in);
  in.Accelerator = Clamp01(in.Accelerator);
  in.Brake = Clamp01(in.Brake);
  if (in.Accelerator != v.Calculated.Accelerator)
    ++AcceleratorOverrides;
  if (in.Brake != v.Calculated.Brake)
    ++BrakeOverrides;
  v.Applied = in;
}

void TTraffic::Commanded(TVehicle& v) {
  // The vehicles' turns are in ascending id.
  if (delivering_ == nullptr || v.Id() <= delivering_->Id())
    return;
  v.Calculated.Third = Steering(v.TargetY(), v.Y);
  v.Applied.Third = v.Calculated.Third;
}

inline void TTraffic::Move(TVehicle& v, double dt) {
  v.Acceleration = v.Applied.Accelerator * MaxEngineAcceleration - v.Applied.Brake * MaxBraking;
  v.Speed = std::clamp(v.Speed + v.Acceleration * dt, 0.0, MaxSpeed);
  v.X += v.Speed * dt;
  const double before = v.Y;
  MoveTowardsTarget(v, dt);
  // Most vehicles do not move sideways: no division for them, as +-0 over a positive dt is itself.
  const double moved = v.Y - before;
  v.lateralVelocity_ = moved == 0 && dt > 0 ? moved : moved / dt;
}

inline void TTraffic::MoveTowardsTarget(TVehicle& v, double dt) {
  const double target = TargetYOn(road_, v.targetLane_, v.shift_, v.Width);
  const double step = v.lateralSpeed_ * dt;
  if (std::abs(target - v.Y) <= step) {
    v.Y = target;
    if (v.changing_) {
      v.changing_ = false;
      ++Counts.LaneChangesCompleted;
    } else if (v.shifting_) {
      v.shifting_ = false;
      ++Counts.ShiftsCompleted;
    }
  } else {
    v.Y += target > v.Y ? step : -step;
  }
}

void TTraffic::MoveLanes(double dt) {
  for (std::size_t lane = 0; lane < byLane_.size(); ++lane)
    MoveLane(lane, dt);
  // Those that changed lanes go in where they belong.
  PlaceUnplaced();
}

void TTraffic::MoveLane(std::size_t lane, double dt) {
  // Each vehicle moves, then leaves the list if its centre is now in another lane, or else goes
  // where it belongs among those before it: a step moves a vehicle past a few others at most,
  // so that insertion restores the order in about one pass. Past a budget of moves (vehicles
  // placed anew by hand), the lane is sorted in full.
  auto& list = byLane_[lane];
  std::size_t budget = 4 * list.size() + 64;
  bool inserting = true;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    TVehicle* v = list[i];
    if (i + kPrefetchAhead < list.size())
      Prefetch(list[i + kPrefetchAhead]);
    Move(*v, dt);
    // Not moved sideways, it is still in the lane it was in.
    if (v->lateralVelocity_ != 0 && static_cast<std::size_t>(NearestLaneOf(road_, v->Y)) != lane) {
      unplaced_.push_back(v);
      continue;
    }
    std::size_t j = kept++;
    while (inserting && j > 0 && Before(v, list[j - 1])) {
      list[j] = list[j - 1];
      --j;
      inserting = budget-- != 0;
    }
    list[j] = v;
  }
  list.resize(kept);
  if (!inserting) {
    std::sort(list.begin(), list.end(), Before);
    ++fullSorts_;
  }
}

// ---- The step with the lanes sorted from scratch ----------------------------------------------

void TTraffic::StepFromScratch(double time, double dt) {
  Sort();
  // Inputs first, from one consistent state; then every handler; then the motion.
  DriverModel();
  for (const auto& v : vehicles_)
    CalculateAndDeliver(*v, time);
  for (const auto& v : vehicles_)
    Move(*v, dt);
  RemoveAndSpawn(dt);
  Sort();
}

void TTraffic::DriverModel() {
  for (const auto& v : vehicles_)
    v->wanted_ = IdmAcceleration(*v, v->Ego ? egoSetSpeed_ : v->DesiredSpeed, v.get());
}

void TTraffic::CalculateAndDeliver(TVehicle& v, double time) {
  v.Calculated = Inputs(v.wanted_, Steering(v.TargetY(), v.Y));
  Deliver(v, time);
}

// ---- Vehicles leaving and entering ------------------------------------------------------------

void TTraffic::RemoveLeaving(double rear, double front) {
  // Vehicles that have left the stretch leave the road: the host destroys them. They leave
  // their lanes' lists first, where every vehicle is.
  TakeLeavingFromLanes(rear, front);
  if (!gone_.empty())
    DestroyGone();
  if (options_.Ordering == TLaneOrdering::FromScratch)
    Sort();
}

void TTraffic::TakeLeavingFromLanes(double rear, double front) {
  if (options_.Ordering == TLaneOrdering::FromScratch) {
    for (auto& list : byLane_)
      std::erase_if(list, [&](TVehicle* v) {
        if (!Leaving(v, rear, front))
          return false;
        gone_.push_back(v);
        return true;
      });
    return;
  }
  // In order again after the motion, each lane's list has those behind the stretch at its start
  // and those ahead of it at its end.
  for (auto& list : byLane_)
    TakeLeavingFromEnds(list, rear, front, gone_);
}

void TTraffic::DestroyGone() {
  // One pass over the vehicles from the first that left keeps the others in their order; the
  // host then destroys those that left in the order they had, ascending id.
  std::sort(gone_.begin(), gone_.end(),
            [](const TVehicle* a, const TVehicle* b) { return a->Id() < b->Id(); });
  std::erase_if(handled_, [&](const TVehicle* v) {
    return std::binary_search(
        gone_.begin(), gone_.end(), v,
        [](const TVehicle* a, const TVehicle* b) { return a->Id() < b->Id(); });
  });
  const auto first =
      std::lower_bound(vehicles_.begin(), vehicles_.end(), gone_.front()->Id(), ByIdBefore);
  auto kept = first;
  std::size_t next = 0;
  for (auto at = first; at != vehicles_.end(); ++at) {
    if (next < gone_.size() && at->get() == gone_[next]) {
      leaving_.push_back(std::move(*at));
      ++next;
    } else {
      *kept++ = std::move(*at);
    }
  }
  vehicles_.erase(kept, vehicles_.end());
  gone_.clear();
  for (auto& vp : leaving_) {
    quarnel::hostmodel::TCar& car = vp->Car();
    car.SetCommands(nullptr);
    vp.reset();
    host_.DestroyCar(car);
    ++Destroyed;
  }
  leaving_.clear();
}

void TTraffic::RemoveAndSpawn(double dt) {
  const double rear = ego_->X - options_.Behind, front = ego_->X + options_.Ahead;
  RemoveLeaving(rear, front);
  Spawn(dt, rear, front);
  // The lists are in order: only the new vehicles are to be placed.
  if (options_.Ordering != TLaneOrdering::FromScratch)
    PlaceUnplaced();
}

void TTraffic::Spawn(double dt, double rear, double front) {
  // New vehicles come in where there is room: ahead in lanes slower than the ego, behind in
  // faster ones.
  for (int lane = 0; lane < road_.Lanes; ++lane) {
    const double chance = Uniform(random_, 0, 1);
    const double speed = LaneSpeed(lane);
    if (chance > kSpawnRate * dt)
      continue;
    const auto& list = byLane_[static_cast<std::size_t>(lane)];
    const bool ahead = speed < ego_->Speed;
    const bool room = list.empty() || (ahead ? list.back()->X < front - kSpawnGap
                                             : list.front()->X > rear + kSpawnGap);
    if (room) {
      Add(lane, ahead ? front - 1 : rear + 1, speed, speed);
      ++Entered;
    }
  }
}

}  // namespace quarnel::simulator
