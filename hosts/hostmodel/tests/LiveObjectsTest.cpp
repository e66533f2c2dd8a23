// The platform's account of live objects, as the hosts audit it: whatever order objects go in,
// it lists exactly those still alive, in the order they were built, objects built after others
// went included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/LiveObjects.h"
#include "sdk/System.h"

namespace quarnel::hostmodel {
namespace {

using VxPluginCore::TObject;

class TCounted final : public TObject {};

// The order in which a test lets its objects go: indices into the objects in building order.
struct TGoingCase {
  const char* Name;
  std::vector<std::size_t> (*Order)(std::size_t count);
};

std::vector<std::size_t> Reverse(std::size_t count) {
  std::vector<std::size_t> order;
  for (std::size_t i = count; i-- > 0;)
    order.push_back(i);
  return order;
}

std::vector<std::size_t> AsBuilt(std::size_t count) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < count; ++i)
    order.push_back(i);
  return order;
}

// Every other one from the front, then the rest from the back: gaps all along, then the end.
std::vector<std::size_t> AlternateThenBack(std::size_t count) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < count; i += 2)
    order.push_back(i);
  for (std::size_t i = count; i-- > 0;)
    if (i % 2 == 1)
      order.push_back(i);
  return order;
}

std::vector<std::size_t> Shuffled(std::size_t count) {
  std::vector<std::size_t> order = AsBuilt(count);
  std::shuffle(order.begin(), order.end(), std::mt19937(20261222));
  return order;
}

class LiveObjectsTest : public ::testing::TestWithParam<TGoingCase> {};

TEST_P(LiveObjectsTest, ListsTheSurvivorsInBuildingOrderWhateverOrderTheOthersGoIn) {
  constexpr std::size_t kCount = 700;
  const std::vector<const TObject*> before = VxPluginCore::LiveObjects();
  std::vector<std::unique_ptr<TCounted>> objects;
  for (std::size_t i = 0; i < kCount; ++i)
    objects.push_back(std::make_unique<TCounted>());
  const auto expected = [&] {
    std::vector<const TObject*> live = before;
    for (const auto& object : objects)
      if (object)
        live.push_back(object.get());
    return live;
  };
  ASSERT_EQ(VxPluginCore::LiveObjects(), expected());

  const std::vector<std::size_t> order = GetParam().Order(kCount);
  ASSERT_EQ(order.size(), kCount);
  for (std::size_t n = 0; n < order.size(); ++n) {
    objects[order[n]].reset();
    ASSERT_EQ(VxPluginCore::LiveObjects(), expected()) << "after " << n + 1 << " went";
    // Now and then one built among the survivors: it comes after every one of them.
    if (n % 97 == 50) {
      objects.push_back(std::make_unique<TCounted>());
      ASSERT_EQ(VxPluginCore::LiveObjects(), expected()) << "one built after " << n + 1 << " went";
    }
  }
  objects.clear();
  EXPECT_EQ(VxPluginCore::LiveObjects(), before);
}

INSTANTIATE_TEST_SUITE_P(Orders, LiveObjectsTest,
                         ::testing::Values(TGoingCase{"reverse", Reverse},
                                           TGoingCase{"as_built", AsBuilt},
                                           TGoingCase{"alternate_then_back", AlternateThenBack},
                                           TGoingCase{"shuffled", Shuffled}),
                         [](const ::testing::TestParamInfo<TGoingCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace quarnel::hostmodel
