// A view without any toolkit: it keeps the controls as plain values, answers
// dialogs from a script, records what the window logic asked of it, and runs
// posted tasks when the test pumps its queue.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/main_window_view.h"

namespace qv::test {

class ScriptedView final : public MainWindowView {
 public:
  // The controls and what the window shows.
  CriteriaControls controls;
  int highlighted = -1;
  std::optional<FocusTarget> focus;
  bool criteriaEnabled = true;
  bool cancelEnabled = false;
  std::string status = "　　";
  std::string statusToolTip;
  int progressPosition = 0;
  int progressMaximum = 100;
  bool busyCursor = false;
  int repaints = 0;

  // The taskbar button.
  bool taskbarAvailable = true;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> taskbarValues;
  int taskbarClears = 0;

  // Dialogs: Yes/No answers in order (an unscripted question answers No).
  std::vector<MessageRequest> shown;
  std::deque<MessageAnswer> answers;
  std::function<void(const MessageRequest&)> whileShown;  // while a box is open
  bool unscriptedQuestion = false;
  std::optional<std::filesystem::path> saveAnswer;  // nothing: the dialog is cancelled
  bool saveSecondType = false;                      // the answer's file type is the second
  std::vector<SaveFileRequest> saveAsked;
  std::deque<std::optional<RegisterEntry>> registerAnswers;  // none left: cancelled
  std::vector<RegisterRequest> registerAsked;

  std::vector<std::filesystem::path> opened;
  int questionSounds = 0;
  int flashes = 0;
  bool closeRequested = false;
  std::function<void()> onSettingsMessage;  // what handling the private message runs

  // Forgets what was asked and shown so far (the controls stay).
  void ClearRecords() {
    shown.clear();
    whileShown = nullptr;
    saveAsked.clear();
    registerAsked.clear();
    opened.clear();
    questionSounds = 0;
    flashes = 0;
    taskbarValues.clear();
    taskbarClears = 0;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const MessageRequest& request : shown) texts.push_back(request.text);
    return texts;
  }

  // Runs posted tasks until `done` holds; false when it still does not after
  // `timeout`.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::function<void()> task;
      {
        // `done` may also turn true on a worker thread: look again now and then.
        std::unique_lock lock(mutex_);
        const auto slice =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        if (!posted_.wait_until(lock, slice, [&] { return !queue_.empty(); })) continue;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
    return true;
  }

  // Runs what is queued now, without waiting.
  void PumpPending() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  CriteriaControls ReadCriteria() const override { return controls; }
  void ShowCriteria(const CriteriaControls& criteria) override { controls = criteria; }
  void HighlightPrefecture(int index) override { highlighted = index; }
  void Focus(FocusTarget target) override { focus = target; }
  void EnableCriteria(bool enabled) override { criteriaEnabled = enabled; }
  void EnableCancel(bool enabled) override { cancelEnabled = enabled; }
  void SetStatusText(const std::string& text) override { status = text; }
  void SetStatusToolTip(const std::string& text) override { statusToolTip = text; }
  void ResetStatusColour() override {}
  void SetProgress(int position, int maximum) override {
    progressPosition = position;
    progressMaximum = maximum;
  }
  void RepaintNow() override { ++repaints; }
  void SetBusyCursor(bool busy) override { busyCursor = busy; }
  bool InitializeTaskbarProgress() override { return taskbarAvailable; }
  void SetTaskbarProgress(std::uint64_t completed, std::uint64_t total) override {
    taskbarValues.emplace_back(completed, total);
  }
  void ClearTaskbarProgress() override { ++taskbarClears; }

  MessageAnswer ShowMessage(const MessageRequest& request) override {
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

  std::optional<SavedFile> AskSaveFile(const SaveFileRequest& request) override {
    saveAsked.push_back(request);
    if (!saveAnswer) return std::nullopt;
    return SavedFile{*saveAnswer, saveSecondType};
  }

  std::optional<RegisterEntry> AskRegister(const RegisterRequest& request) override {
    registerAsked.push_back(request);
    if (registerAnswers.empty()) return std::nullopt;
    std::optional<RegisterEntry> answer = registerAnswers.front();
    registerAnswers.pop_front();
    return answer;
  }

  void OpenFile(const std::filesystem::path& path) override { opened.push_back(path); }
  void PlayQuestionSound() override { ++questionSounds; }
  void FlashWindow() override { ++flashes; }
  void PostSettingsMessage() override {
    Post([this] {
      if (onSettingsMessage) onSettingsMessage();
    });
  }
  void Post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  void CloseWindow() override { closeRequested = true; }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace qv::test
