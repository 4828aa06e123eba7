// quorvane: the desktop window over the retrieval engine.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "platform/https/https_transport.h"
#include "platform/instance_lock.h"
#include "qt/main_window.h"
#include "qt/translations.h"

namespace {

void ShowError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

QString ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return QString::fromLocal8Bit(known.what());
  } catch (...) {
    return {};  // not an error we know: shown with an empty message
  }
}

// An error thrown by a handler is shown and the program goes on, as the
// event loop itself would not let it through.
class QuorvaneApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      ShowError(ErrorText(std::current_exception()));
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // One copy per user and login; a second one ends at once, silently.
  qv::InstanceLock instanceLock;
  if (!instanceLock.Held()) return 1;
  qv::InitializeHttp();  // before any other thread exists

  QuorvaneApplication app(argc, argv);
  // No display name: Qt would append it to every window title, and the
  // titles are exactly the window's texts.
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
  const std::unique_ptr<QTranslator> qtTexts = qv::InstallJapaneseQtTranslations();
  try {
    qv::WindowServices services;
    services.makeTransport = [](const qv::TransportSettings& settings) {
      return qv::MakeHttpsTransport(settings);
    };
    qv::QtMainWindow window(std::move(services));
    window.show();
    QApplication::exec();
    // A worker still running (the program was ended during a job) finishes
    // its current business and closes its file before the program ends.
    window.Logic().ShutdownJobs();
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
  }
  return 0;
}
