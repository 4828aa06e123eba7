// Scripted stand-ins for what the main window asks of the world, and a
// fixture that builds a window in a program folder of its own.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "qt/main_window.h"
#include "qt/qt_services.h"
#include "support/fake_transport.h"
#include "support/window_jobs.h"

namespace qv::test {

// A message box as it was asked for.
struct ShownMessage {
  QString text;
  QString title;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::Information;
  bool noIsDefault = false;
};

// Answers questions from a script and records every box that was shown.
class ScriptedMessages final : public MessageBoxes {
 public:
  std::vector<ShownMessage> shown;
  std::deque<MessageAnswer> answers;  // for Yes/No questions, in order
  // Runs while a box is "open", before it is answered.
  std::function<void(const ShownMessage&)> whileShown;
  bool unscriptedQuestion = false;

  MessageAnswer Show(QWidget*, const MessageRequest& asked) override {
    const ShownMessage request{QString::fromStdString(asked.text),
                               QString::fromStdString(asked.title), asked.buttons, asked.icon,
                               asked.noIsDefault};
    shown.push_back(request);
    if (whileShown) whileShown(request);
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (answers.empty()) {
      unscriptedQuestion = true;
      return MessageAnswer::No;
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  QStringList Texts() const {
    QStringList texts;
    for (const ShownMessage& request : shown) texts << request.text;
    return texts;
  }
};

// A save dialog as it was asked for.
struct AskedSave {
  QString title;
  QString filter;
  QString proposedName;
};

class ScriptedSaveDialog final : public SaveFileDialog {
 public:
  std::optional<QString> answer;  // nothing: the user cancels
  std::vector<AskedSave> asked;

  std::optional<Answer> Ask(QWidget*, const SaveFileRequest& request) override {
    asked.push_back({QString::fromStdString(request.title),
                     QString::fromStdString(request.filterName),
                     QString::fromStdString(request.proposedName)});
    if (!answer) return std::nullopt;
    return Answer{*answer};
  }
};

// Answers the register dialog from a script and records what it was asked.
class ScriptedRegisterDialog final : public RegisterDialog {
 public:
  std::deque<std::optional<RegisterEntry>> answers;  // nothing: the user cancels
  std::vector<RegisterRequest> asked;

  std::optional<RegisterEntry> Ask(QWidget*, const RegisterRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<RegisterEntry> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class RecordingDesktop final : public DesktopServices {
 public:
  bool taskbarAvailable = true;
  int questionSounds = 0;
  int flashes = 0;
  QStringList opened;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> taskbarValues;
  int taskbarClears = 0;

  void PlayQuestionSound() override { ++questionSounds; }
  void FlashWindow(QWidget*) override { ++flashes; }
  void OpenWithAssociatedProgram(const QString& path) override { opened << path; }
  bool InitializeTaskbarProgress() override { return taskbarAvailable; }
  void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) override {
    taskbarValues.emplace_back(completed, total);
  }
  void ClearTaskbarProgress() override { ++taskbarClears; }
};

// A window in a temporary program folder whose qvn.ini names a register
// origin; every job gets a FakeTransport set up by `pages` and no pauses.
struct WindowFixture {
  QTemporaryDir folder;
  std::shared_ptr<ScriptedMessages> messages = std::make_shared<ScriptedMessages>();
  std::shared_ptr<ScriptedSaveDialog> dialog = std::make_shared<ScriptedSaveDialog>();
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::shared_ptr<ScriptedRegisterDialog> registerDialog =
      std::make_shared<ScriptedRegisterDialog>();
  std::function<void(FakeTransport&)> pages;
  std::optional<ProgramFiles> files;  // unset: portable use in `folder`
  std::unique_ptr<QtMainWindow> window;

  std::filesystem::path Folder() const { return folder.path().toStdString(); }
  QString PathIn(const QString& name) const { return folder.filePath(name); }

  void WriteIni(const std::string& utf8) {
    QFile file(PathIn("qvn.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(Cp932(utf8)));
  }

  QByteArray ReadFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  QtMainWindow& Create() {
    WindowServices services;
    services.files.programFolder = Folder();
    services.files.settingsFile = Folder() / "qvn.ini";
    if (files) services.files = *files;
    services.makeTransport = [this](const TransportSettings&) {
      auto transport = std::make_unique<FakeTransport>();
      if (pages) pages(*transport);
      return transport;
    };
    services.pause = [](std::chrono::milliseconds) {};
    window = std::make_unique<QtMainWindow>(std::move(services),
                                            QtServices{messages, dialog, desktop, registerDialog});
    return *window;
  }

  template <typename T>
  T* Find(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
};

}  // namespace qv::test
