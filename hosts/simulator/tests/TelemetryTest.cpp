// The telemetry for analysis, from headless runs of the plugin: the driven car's position,
// heading and sideways speed, the vehicle ahead of it with the time headway and time to
// collision, the ego; every vehicle every step (--telemetry-all); and the host's commands at
// their rates, a quick shift or lane change over sooner than a slow one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimProgram.h"

namespace quarnel::simulator::testing {
namespace {

constexpr double kTelemetryDt = 0.02;
// The documented rates: a shift beyond the lane's room at 2 m/s, inside it at 0.5 m/s; a lane
// change over its distance of travel, no faster sideways than 2.5 m/s (quick) or 1 m/s (slow).
constexpr double kQuickShift = 2.0, kSlowShift = 0.5, kLaneWidth = 3.5, kLength = 4.5;

// A CSV file with a header, each row by column name.
class TCsv {
 public:
  explicit TCsv(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty())
      return;
    header_ = Split(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i]);
      EXPECT_EQ(fields.size(), header_.size()) << lines[i];
      std::map<std::string, std::string> row;
      for (std::size_t c = 0; c < header_.size() && c < fields.size(); ++c)
        row[header_[c]] = fields[c];
      rows_.push_back(std::move(row));
    }
  }
  const std::vector<std::string>& Header() const { return header_; }
  const std::vector<std::map<std::string, std::string>>& Rows() const { return rows_; }

 private:
  static std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos)
        return fields;
      start = comma + 1;
    }
  }
  std::vector<std::string> header_;
  std::vector<std::map<std::string, std::string>> rows_;
};

double Number(const std::map<std::string, std::string>& row, const std::string& column) {
  return std::stod(row.at(column));
}

using TRow = std::map<std::string, std::string>;

// The vehicles of one step of --telemetry-all: each once, the ego (id 1) flagged as the ego and
// no other, and at most one driven. The ego's row and the driven car's, when there are.
void FindEgoAndDriven(const std::vector<TRow>& vehicles, const TRow*& ego, const TRow*& car) {
  std::set<std::string> ids;
  for (const auto& v : vehicles) {
    EXPECT_TRUE(ids.insert(v.at("id")).second) << "twice: " << v.at("id");
    EXPECT_EQ(v.at("ego") == "1", v.at("id") == "1");
    if (v.at("ego") == "1")
      ego = &v;
    if (v.at("driven") == "1") {
      EXPECT_EQ(car, nullptr) << "two driven";
      car = &v;
    }
  }
}

// The vehicle ahead: the nearest further along in the driven car's lane.
const TRow* VehicleAhead(const std::vector<TRow>& vehicles, const TRow& car) {
  const TRow* ahead = nullptr;
  for (const auto& v : vehicles)
    if (v.at("lane") == car.at("lane") && Number(v, "x_m") > Number(car, "x_m") &&
        (!ahead || Number(v, "x_m") < Number(*ahead, "x_m")))
      ahead = &v;
  return ahead;
}

// The driven car's row of --telemetry against its row and the vehicle ahead's of
// --telemetry-all: the gap, the time headway and the time to collision. Whether it closes in.
bool ExpectGapHeadwayAndTtc(const TRow& row, const TRow& car, const TRow& ahead) {
  const double gap = Number(ahead, "x_m") - Number(car, "x_m") - kLength;
  EXPECT_NEAR(Number(row, "ahead_gap_m"), gap, 2e-3);
  const double speed = Number(car, "speed_kmh") / 3.6;
  const double closes = speed - Number(ahead, "speed_kmh") / 3.6;
  if (speed > 0) {
    EXPECT_NEAR(Number(row, "headway_s"), gap / speed, 1e-3 + gap / speed * 1e-4);
  } else {
    EXPECT_EQ(row.at("headway_s"), "");
  }
  // (From speeds to the thousandth of a km/h: only where it closes in or draws away clearly.)
  if (closes > 0.5) {
    EXPECT_NEAR(Number(row, "ttc_s"), gap / closes, 1e-3 + gap / closes * 1e-3);
    return true;
  }
  if (closes < -0.01) {
    EXPECT_EQ(row.at("ttc_s"), "") << "drawing away";
  }
  return false;
}

// A vehicle's track in the every-vehicle file.
struct TPoint {
  double Time, X, Y, Speed;
  int Lane;
};

class TelemetryTest : public SimProgramTest {
 protected:
  // Runs the plugin with the script's lines after its click at 1 s, writing both files.
  void RunScript(const std::string& lines, double end) {
    const fs::path script =
        Write("s.txt", "seed 1\n1 click\n" + lines + std::to_string(end) + " end\n");
    const TResult r = Run("--headless --script '" + script.string() + "' --telemetry " +
                          Path("t.csv") + " --telemetry-all " + Path("all.csv"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto steps = static_cast<std::size_t>(std::llround(end / kTelemetryDt));
    EXPECT_NE(r.Out.find("telemetry: " + std::to_string(steps) + " steps in"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("telemetry of every vehicle: "), std::string::npos) << r.Out;
    driven_.emplace(Read("t.csv"));
    all_.emplace(Read("all.csv"));
    ASSERT_EQ(driven_->Rows().size(), steps);
    for (const auto& row : all_->Rows())
      tracks_[row.at("id")].push_back({Number(row, "time_s"), Number(row, "x_m"),
                                       Number(row, "y_m"), Number(row, "speed_kmh") / 3.6,
                                       static_cast<int>(Number(row, "lane"))});
  }
  // The driven car's rows from `from` to `to` seconds.
  std::vector<std::map<std::string, std::string>> Driven(double from, double to) const {
    std::vector<std::map<std::string, std::string>> rows;
    for (const auto& row : driven_->Rows()) {
      const double t = Number(row, "time_s");
      if (t > from + 1e-9 && t < to + 1e-9)
        rows.push_back(row);
    }
    return rows;
  }
  // How long `id` moved sideways from `from` on, in whole steps, and its speed then.
  std::pair<double, double> SidewaysMove(const std::string& id, double from) const {
    const std::vector<TPoint>& track = tracks_.at(id);
    int steps = 0;
    double speed = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
      if (track[i].Time < from + 1e-9)
        continue;
      if (steps == 0)
        speed = track[i - 1].Speed;
      if (std::abs(track[i].Y - track[i - 1].Y) < 1e-9) {
        if (steps > 0)
          break;
        continue;
      }
      EXPECT_LE(std::abs(track[i].Y - track[i - 1].Y), 2.5 * kTelemetryDt + 1e-3)
          << id << " jumps sideways at " << track[i].Time;
      ++steps;
    }
    return {steps * kTelemetryDt, speed};
  }

  std::optional<TCsv> driven_, all_;
  std::map<std::string, std::vector<TPoint>> tracks_;
};

// The seconds the driven car moved sideways from `rows` on, with every step but the last (which
// ends the move, part of a step) at `speed`.
double ShiftSeconds(const std::vector<std::map<std::string, std::string>>& rows, double speed) {
  std::vector<double> moving;
  for (const auto& row : rows)
    if (Number(row, "lateral_speed_ms") != 0)
      moving.push_back(Number(row, "lateral_speed_ms"));
  EXPECT_FALSE(moving.empty());
  for (std::size_t i = 0; i + 1 < moving.size(); ++i)
    EXPECT_NEAR(moving[i], speed, 1e-3) << "step " << i << " of the shift";
  return static_cast<double>(moving.size()) * kTelemetryDt;
}

TEST_F(TelemetryTest, AQuickShiftIsOverSoonerThanASlowOneAtTheDocumentedSpeeds) {
  // A quick shift to the left and back, then a slow one and back.
  RunScript("2 key A 0.1\n4 key D 0.1\n8 key S 0.1\n11 key D 0.1\n", 14);
  const double quick = ShiftSeconds(Driven(2, 4), -kQuickShift);
  const double slow = ShiftSeconds(Driven(8, 11), -kSlowShift);
  // 1.6 m at 2 m/s and 0.85 m at 0.5 m/s.
  EXPECT_NEAR(quick, 1.6 / kQuickShift, 2 * kTelemetryDt);
  EXPECT_NEAR(slow, 0.85 / kSlowShift, 2 * kTelemetryDt);
  EXPECT_LT(quick, slow / 2);
  // Back from the quick shift's 1.6 m to the centre: a band inside the lane, slowly.
  EXPECT_NEAR(ShiftSeconds(Driven(4, 8), kSlowShift), 1.6 / kSlowShift, 2 * kTelemetryDt);
  // On the way the heading follows the sideways speed; the car stays in its lane, its lateral
  // position the offset from the lane's centre.
  for (const auto& row : Driven(1.02, 14)) {
    SCOPED_TRACE(row.at("time_s"));
    EXPECT_EQ(row.at("car"), "car(108)");
    const double heading =
        std::atan2(Number(row, "lateral_speed_ms"), Number(row, "speed_kmh") / 3.6);
    EXPECT_NEAR(Number(row, "heading_deg"), heading * 180 / std::numbers::pi, 2e-3);
    EXPECT_NEAR(Number(row, "y_m"), Number(row, "offset_m"), 2e-3) << "the middle lane";
  }
}

TEST_F(TelemetryTest, AQuickLaneChangeIsOverSoonerThanASlowOneOverTheDistancesOfTravel) {
  // car(108) quickly to the left; the next car in front, driven then, slowly to the left.
  RunScript("2 key Q 0.1\n8 key LEFT 0.1\n", 14);
  const std::string first = Driven(2, 2.02).at(0).at("car");
  const std::string second = Driven(8, 8.02).at(0).at("car");
  ASSERT_NE(first, second);
  const auto [quick, quickSpeed] = SidewaysMove(first.substr(4, first.size() - 5), 2);
  const auto [slow, slowSpeed] = SidewaysMove(second.substr(4, second.size() - 5), 8);
  // Spread over 50 m (quick) and 80 m (slow) of travel, within the sideways limits.
  EXPECT_NEAR(quick, std::max(50 / quickSpeed, kLaneWidth / 2.5), 2 * kTelemetryDt);
  EXPECT_NEAR(slow, std::max(80 / slowSpeed, kLaneWidth / 1.0), 2 * kTelemetryDt);
  EXPECT_LT(quick, slow * 0.75) << "quick " << quick << " s, slow " << slow << " s";
  // Each ends a lane to the left; its lateral position runs through the change without a jump
  // (checked step by step above), where the lane and the offset from its centre jump.
  for (const std::string& car : {first, second}) {
    const std::vector<TPoint>& track = tracks_.at(car.substr(4, car.size() - 5));
    EXPECT_EQ(track.front().Lane, 2) << car;
    EXPECT_EQ(track.back().Lane, 1) << car;
    EXPECT_NEAR(track.back().Y - track.front().Y, -kLaneWidth, 1e-3) << car;
  }
}

TEST_F(TelemetryTest, EveryVehicleIsARowOfEveryStepAndTheDrivenCarsRowsAgreeWithThem) {
  RunScript("2 key LEFT 0.2\n7 key DOWN 2\n", 12);
  EXPECT_EQ(all_->Header(), (std::vector<std::string>{"time_s", "id", "ego", "driven", "lane",
                                                      "x_m", "y_m", "speed_kmh"}));
  // Per step: each vehicle once, the ego (id 1) among them, and the driven car once it is.
  std::map<std::string, std::vector<std::map<std::string, std::string>>> steps;
  for (const auto& row : all_->Rows())
    steps[row.at("time_s")].push_back(row);
  ASSERT_EQ(steps.size(), driven_->Rows().size());
  int withAhead = 0, closing = 0;
  for (const auto& row : driven_->Rows()) {
    SCOPED_TRACE(row.at("time_s"));
    const auto& vehicles = steps.at(row.at("time_s"));
    const TRow* ego = nullptr;
    const TRow* car = nullptr;
    FindEgoAndDriven(vehicles, ego, car);
    ASSERT_NE(ego, nullptr);
    for (const char* column : {"x_m", "y_m"})
      EXPECT_EQ(row.at(std::string("ego_") + column), ego->at(column));
    EXPECT_EQ(row.at("ego_lane"), ego->at("lane"));
    EXPECT_EQ(row.at("ego_speed_kmh"), ego->at("speed_kmh"));
    ASSERT_EQ(car != nullptr, !row.at("car").empty());
    if (!car)
      continue;
    EXPECT_EQ(row.at("car"), "car(" + car->at("id") + ")");
    for (const char* column : {"lane", "x_m", "y_m", "speed_kmh"})
      EXPECT_EQ(row.at(column), car->at(column)) << column;
    const TRow* ahead = VehicleAhead(vehicles, *car);
    ASSERT_EQ(ahead != nullptr, !row.at("ahead").empty());
    if (!ahead)
      continue;
    ++withAhead;
    EXPECT_EQ(row.at("ahead"), "car(" + ahead->at("id") + ")");
    if (ExpectGapHeadwayAndTtc(row, *car, *ahead))
      ++closing;
  }
  EXPECT_GT(withAhead, 100);
  EXPECT_GT(closing, 0) << "the run has the driven car closing in on the one ahead";
}

}  // namespace
}  // namespace quarnel::simulator::testing
