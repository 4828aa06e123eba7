// The console streams on a real console (Windows): text shows as it was
// written, through UTF-16, with the console's code page and modes as they
// were; a line is redrawn with a carriage return. Streams that are no
// console keep their own buffers, so pipes and files get the UTF-8 bytes.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>

namespace qv {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());  // a fresh screen, the cursor at its top
    console_ = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console_, &mode));
  }
  void TearDown() override { ::FreeConsole(); }

  // What row `row` of the screen shows, without its trailing blanks.
  std::wstring Row(SHORT row) const {
    std::wstring cells(80, L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console_, cells.data(), static_cast<DWORD>(cells.size()),
                                  COORD{0, row}, &read);
    cells.resize(read);
    return cells.substr(0, cells.find_last_not_of(L' ') + 1);
  }

  HANDLE console_ = nullptr;
};

TEST_F(ConsoleTest, TextShowsAsWrittenAndTheConsoleIsLeftAsItWas) {
  const UINT codePage = ::GetConsoleOutputCP();
  DWORD modeBefore = 0;
  ::GetConsoleMode(console_, &modeBefore);
  std::streambuf* const errBuffer = std::cerr.rdbuf();
  std::streambuf* const outBuffer = std::cout.rdbuf();
  {
    const ConsoleStreams streams;
    EXPECT_EQ(streams.StderrRedraw(), LineRedraw::CarriageReturn);
    std::cerr << "[1/2] 東京都 : 12/40 件\n";
    // A flush in the middle of a character: it shows once its rest comes.
    std::cout << "マンション\xe7\xae" << std::flush;
    std::cout << "\xa1理業者\n" << std::flush;
    std::cerr << "\r[2/2] 神奈川県 : 120/480 件 取得中"
              << "\r[2/2] 北海道" << std::string(40, ' ');
    EXPECT_EQ(::GetConsoleOutputCP(), codePage);
  }
  EXPECT_EQ(Row(0), L"[1/2] 東京都 : 12/40 件");
  EXPECT_EQ(Row(1), L"マンション管理業者");
  EXPECT_EQ(Row(2), L"[2/2] 北海道");
  EXPECT_EQ(::GetConsoleOutputCP(), codePage);
  DWORD modeAfter = 0;
  ::GetConsoleMode(console_, &modeAfter);
  EXPECT_EQ(modeAfter, modeBefore);
  EXPECT_EQ(std::cerr.rdbuf(), errBuffer);
  EXPECT_EQ(std::cout.rdbuf(), outBuffer);
}

TEST_F(ConsoleTest, StreamsThatAreNoConsoleKeepTheirBytes) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  ::SetStdHandle(STD_ERROR_HANDLE, writeEnd);
  std::streambuf* const errBuffer = std::cerr.rdbuf();
  {
    const ConsoleStreams streams;
    EXPECT_EQ(streams.StderrRedraw(), LineRedraw::None);
    EXPECT_EQ(std::cerr.rdbuf(), errBuffer);
  }
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  ::SetStdHandle(STD_ERROR_HANDLE, console_);
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);
}

}  // namespace
}  // namespace qv
