// Runs on a private session bus (dbus-run-session) and listens to the
// launcher signals from a second connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "qt/w7taskbar.h"

namespace qv {
namespace {

constexpr int kWaitLimitMs = 10000;  // a bound for waiting, not a measure

// Collects each Update signal delivered to its slot in arrival order, and NextUpdate reads them by
// index.
class UpdateListener : public QObject {
  Q_OBJECT
 public:
  std::vector<QDBusMessage> received;
 public slots:
  void OnUpdate(const QDBusMessage& message) { received.push_back(message); }
};

class TaskbarTest : public ::testing::Test {
 protected:
  // The results are stored for SignalsProgressOnlyAfterInitialisation to check. The listener opens
  // its own named connection, separate from the module's, so it receives the module's signals as
  // any other client would.
  static void SetUpTestSuite() {
    // Before any test initialises the module.
    valueBeforeInit_ = SetTaskbarProgressValue(1, 4);
    stateBeforeInit_ = SetTaskbarProgressState(TTaskBarProgressState::tbpsNormal);
    listenerBus_.emplace(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "launcher-listener"));
  }
  static void TearDownTestSuite() {
    // The QDBusConnection object is destroyed before disconnectFromBus closes the named
    // connection.
    listenerBus_.reset();
    QDBusConnection::disconnectFromBus("launcher-listener");
  }

  void SetUp() override {
    // Without a reachable session bus the connection fails, and each test stops here.
    ASSERT_TRUE(listenerBus_->isConnected()) << "run this test under dbus-run-session";
    // An empty service and path match Update signals on this interface from any sender and path.
    ASSERT_TRUE(listenerBus_->connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                      "Update", &listener_, SLOT(OnUpdate(QDBusMessage))));
  }
  // Disconnecting keeps signals from being delivered to this test's listener_ after it is
  // destroyed.
  void TearDown() override {
    listenerBus_->disconnect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                             &listener_, SLOT(OnUpdate(QDBusMessage)));
  }

  // The next Update signal, checked for its form; its properties.
  QVariantMap NextUpdate() {
    // next_ counts the signals already consumed, so the wait is for one more; signals that arrive
    // early stay queued in received.
    const std::size_t wanted = next_ + 1;
    // qWaitFor runs the event loop, and that is what delivers the signals to OnUpdate.
    if (!QTest::qWaitFor([&] { return listener_.received.size() >= wanted; }, kWaitLimitMs)) {
      ADD_FAILURE() << "no Update signal";
      return {};
    }
    const QDBusMessage& message = listener_.received[next_++];
    EXPECT_EQ(message.type(), QDBusMessage::SignalMessage);
    EXPECT_TRUE(message.path().startsWith("/com/canonical/unity/launcherentry/"));
    EXPECT_EQ(message.signature(), "sa{sv}");
    // The sender's unique name is kept so a test can compare connections across calls.
    lastSender_ = message.service();
    if (message.arguments().size() != 2) {
      ADD_FAILURE() << "arguments: " << message.arguments().size();
      return {};
    }
    EXPECT_EQ(message.arguments()[0].toString(), "application://quorvane.desktop");
    // The second argument arrives as a QDBusArgument, and qdbus_cast turns it into a map from
    // property names to values.
    return qdbus_cast<QVariantMap>(message.arguments()[1]);
  }

  // Static so the suite-level setup and teardown can hold it, and optional because the connection
  // exists only after SetUpTestSuite.
  static inline std::optional<QDBusConnection> listenerBus_;
  // Both default to true, so the EXPECT_FALSE checks pass only if SetUpTestSuite stored real
  // failures.
  static inline bool valueBeforeInit_ = true;
  static inline bool stateBeforeInit_ = true;
  UpdateListener listener_;
  std::size_t next_ = 0;
  QString lastSender_;
};

void ExpectBool(const QVariantMap& properties, const char* name, bool expected) {
  ASSERT_TRUE(properties.contains(name)) << name;
  // The type is checked as well as the value, so a property sent as another type fails.
  EXPECT_EQ(properties[name].typeId(), QMetaType::Bool) << name;
  EXPECT_EQ(properties[name].toBool(), expected) << name;
}

void ExpectProgress(const QVariantMap& properties, double expected) {
  ASSERT_TRUE(properties.contains("progress"));
  EXPECT_EQ(properties["progress"].typeId(), QMetaType::Double);
  EXPECT_DOUBLE_EQ(properties["progress"].toDouble(), expected);
}

TEST_F(TaskbarTest, SignalsProgressOnlyAfterInitialisation) {
  EXPECT_FALSE(valueBeforeInit_);
  EXPECT_FALSE(stateBeforeInit_);

  ASSERT_TRUE(InitializeTaskbarAPI());
  ASSERT_TRUE(SetTaskbarProgressValue(2, 8));
  QVariantMap update = NextUpdate();
  ExpectProgress(update, 0.25);
  ExpectBool(update, "progress-visible", true);
  const QString sender = lastSender_;

  // A second initialisation keeps the same connection.
  ASSERT_TRUE(InitializeTaskbarAPI());
  ASSERT_TRUE(SetTaskbarProgressState(TTaskBarProgressState::tbpsNone));
  update = NextUpdate();
  ExpectBool(update, "progress-visible", false);
  // tbpsNone sends visibility alone, with no progress value.
  EXPECT_FALSE(update.contains("progress"));
  // An unchanged sender name shows that the second initialisation reused the connection.
  EXPECT_EQ(lastSender_, sender);
}

TEST_F(TaskbarTest, ValuesAreFractionsOfTheTotal) {
  ASSERT_TRUE(InitializeTaskbarAPI());
  struct Case {
    std::uint64_t completed;
    std::uint64_t total;
    double progress;
  };
  // Progress is completed over total, capped at 1. So 9 of 4 gives 1.0, a zero total gives 0.0,
  // and 3·2^40 over 2^42 gives 0.75, which shows that large 64-bit counts are handled.
  const std::vector<Case> cases = {
      {0, 47, 0.0}, {1, 3, 1.0 / 3.0}, {47, 47, 1.0},
      {5, 0, 0.0},  {9, 4, 1.0},       {3ull << 40, 1ull << 42, 0.75},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetTaskbarProgressValue(c.completed, c.total));
    const QVariantMap update = NextUpdate();
    SCOPED_TRACE(std::to_string(c.completed) + "/" + std::to_string(c.total));
    ExpectProgress(update, c.progress);
    ExpectBool(update, "progress-visible", true);
  }
}

TEST_F(TaskbarTest, StatesMapToVisibilityAndUrgency) {
  ASSERT_TRUE(InitializeTaskbarAPI());
  struct Case {
    TTaskBarProgressState state;
    bool visible;
    bool urgent;
  };
  // The out-of-range value 42 is treated like tbpsNone: hidden and not urgent. Only tbpsError sets
  // urgent.
  const std::vector<Case> cases = {
      {TTaskBarProgressState::tbpsNone, false, false},
      {TTaskBarProgressState::tbpsIndeterminate, true, false},
      {TTaskBarProgressState::tbpsNormal, true, false},
      {TTaskBarProgressState::tbpsError, true, true},
      {TTaskBarProgressState::tbpsPaused, true, false},
      {static_cast<TTaskBarProgressState>(42), false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetTaskbarProgressState(c.state));
    const QVariantMap update = NextUpdate();
    SCOPED_TRACE(static_cast<int>(c.state));
    ExpectBool(update, "progress-visible", c.visible);
    ExpectBool(update, "urgent", c.urgent);
  }
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  // The application object provides the event loop that qWaitFor runs to deliver the D-Bus
  // signals.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "taskbar_test.moc"
