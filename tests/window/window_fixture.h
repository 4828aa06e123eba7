// The window logic over a scripted view, in a program folder of its own,
// with a fake register and no pauses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/cp932.h"
#include "scripted_view.h"
#include "support/fake_transport.h"
#include "support/server_process.h"
#include "support/window_jobs.h"
#include "window/frm_main.h"

namespace qv::test {

class WindowLogicTest : public ::testing::Test {
 protected:
  std::filesystem::path folder = MakeTempDir("window-logic");
  ScriptedView view;
  std::function<void(FakeTransport&)> pages;
  std::unique_ptr<TFrmMain> logic;

  ~WindowLogicTest() override {
    logic.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path PathIn(const std::string& name) const { return folder / name; }

  void WriteFile(const std::filesystem::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string ReadFile(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // qvn.ini from UTF-8 text.
  void WriteIni(const std::string& utf8) const { WriteFile(PathIn("qvn.ini"), Cp932(utf8)); }
  void WriteOriginIni() const {
    WriteIni(std::string("[Register]\r\nOrigin=") + kTestOrigin + "\r\n");
  }

  // Creates the window logic and shows the window: the settings are applied
  // once the posted message has run.
  // `locate`: the program's files where the shipped window finds them,
  // instead of in `folder`.
  TFrmMain& Create(bool locate = false) {
    WindowServices services;
    if (locate) {
      services.files = LocateProgramFiles();
    } else {
      services.files.programFolder = folder;
      services.files.settingsFile = folder / "qvn.ini";
    }
    services.makeTransport = [this](const TransportSettings&) {
      auto transport = std::make_unique<FakeTransport>();
      if (pages) pages(*transport);
      return transport;
    };
    services.pause = [](std::chrono::milliseconds) {};
    logic = std::make_unique<TFrmMain>(view, std::move(services));
    view.onSettingsMessage = [this] { logic->ApplySettingsMessage(); };
    logic->FormShow();
    view.PumpPending();
    return *logic;
  }

  bool LooksRunning() const {
    return !view.criteriaEnabled && view.cancelEnabled && view.busyCursor;
  }
  bool LooksIdle() const { return view.criteriaEnabled && !view.cancelEnabled && !view.busyCursor; }
  // Idle again, and every worker gone.
  bool Settled() const { return LooksIdle() && !logic->HasEndingWorkers(); }
  bool WaitUntilSettled() {
    return view.PumpUntil([this] { return Settled(); });
  }
};

}  // namespace qv::test
