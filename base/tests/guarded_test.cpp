#include "quorin/base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using quorin::base::Guarded;

TEST(Guarded, LocksAndShares) {
  Guarded<int> g(1);
  std::thread t([&] { **g.lock() += 1; });
  t.join();
  EXPECT_EQ(**g.lock(), 2);
}

TEST(Guarded, ExceptionWhileHeldPoisonsForGood) {
  Guarded<int> g(1);
  try {
    auto guard = g.lock();
    **guard = 5;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.is_poisoned());
  EXPECT_FALSE(g.lock().has_value());
  EXPECT_FALSE(g.lock().has_value());  // the failed lock released the mutex
}

TEST(Guarded, ExceptionOutsideTheLockDoesNotPoison) {
  Guarded<int> g(1);
  try {
    throw std::runtime_error("before");
  } catch (const std::runtime_error&) {
    auto guard = g.lock();  // taken while another exception is being handled
    ASSERT_TRUE(guard.has_value());
  }
  EXPECT_FALSE(g.is_poisoned());
  g.poison_for_test();
  EXPECT_FALSE(g.lock().has_value());
}
