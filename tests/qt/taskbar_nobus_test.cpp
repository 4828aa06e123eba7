// The launcher progress with no session bus to reach: the address points to
// nothing and, without DISPLAY, no bus can be started on demand.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "qt/w7taskbar.h"

namespace qv {
namespace {

TEST(TaskbarWithoutBusTest, EveryCallReportsFailure) {
  EXPECT_FALSE(InitializeTaskbarAPI());
  EXPECT_FALSE(InitializeTaskbarAPI());
  EXPECT_FALSE(SetTaskbarProgressValue(1, 2));
  EXPECT_FALSE(SetTaskbarProgressState(TTaskBarProgressState::tbpsNormal));
  EXPECT_FALSE(SetTaskbarProgressState(TTaskBarProgressState::tbpsNone));
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test/bus", 1);
  ::unsetenv("DISPLAY");
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
