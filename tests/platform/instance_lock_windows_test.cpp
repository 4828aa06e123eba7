// The single-instance lock on Windows: one holder at a time, and free again
// once the holder has gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/instance_lock.h"

namespace qv {
namespace {

TEST(InstanceLockTest, OneHolderAtATime) {
  const std::string name = "QvTestLock-" + std::to_string(::GetCurrentProcessId());
  {
    const InstanceLock first(name);
    EXPECT_TRUE(first.Held());
    const InstanceLock second(name);
    EXPECT_FALSE(second.Held());
  }
  const InstanceLock again(name);
  EXPECT_TRUE(again.Held());
}

}  // namespace
}  // namespace qv
