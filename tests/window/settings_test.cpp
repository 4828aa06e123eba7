// The criteria in qvn.ini beside the program: applied once the window is
// shown, written when it closes.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace qv::test {
namespace {

// Turns the listed indexes into ticked prefectures; all the others stay unticked.
std::array<bool, kPrefectureCount> AreaOf(std::initializer_list<int> checked) {
  std::array<bool, kPrefectureCount> area{};
  for (const int i : checked) area[static_cast<std::size_t>(i)] = true;
  return area;
}

std::array<bool, kPrefectureCount> AllPrefectures() {
  std::array<bool, kPrefectureCount> area{};
  area.fill(true);
  return area;
}

// One '1' or '0' per prefecture, in index order, as the Area key is written.
std::string AreaText(const std::array<bool, kPrefectureCount>& area) {
  std::string text;
  for (const bool on : area) text += on ? '1' : '0';
  return text;
}

// highlighted defaults to 0, the index expected when the file ticks nothing.
struct Load {
  const char* label;
  std::optional<std::string> ini;  // nothing: no file
  CriteriaControls expected;
  int highlighted = 0;
  bool listFocused = false;
};

// Lets gtest name a failing case by its label instead of dumping the struct.
void PrintTo(const Load& value, std::ostream* out) {
  *out << value.label;
}

CriteriaControls With(std::function<void(CriteriaControls&)> change) {
  CriteriaControls controls;
  change(controls);
  return controls;
}

class LoadSettings : public WindowLogicTest, public ::testing::WithParamInterface<Load> {};

TEST_P(LoadSettings, AppliesTheFileOnceTheMessageRuns) {
  const Load& load = GetParam();
  if (load.ini) WriteIni(*load.ini);
  WindowServices services;
  services.files.programFolder = folder;
  services.files.settingsFile = folder / "qvn.ini";
  // Built by hand rather than through Create, which pumps the queue straight after FormShow; here
  // the controls must be checked before the pump.
  logic = std::make_unique<TFrmMain>(view, std::move(services));
  view.onSettingsMessage = [this] { logic->ApplySettingsMessage(); };

  logic->FormShow();
  EXPECT_EQ(view.controls, CriteriaControls{});  // only once the queue reaches the message
  view.PumpPending();
  // The expectations below are checked only after a second show and pump, so a second posted apply
  // would be caught.
  logic->FormShow();  // shown again: not applied again
  view.PumpPending();

  EXPECT_EQ(view.controls, load.expected);
  EXPECT_EQ(view.highlighted, load.highlighted);
  // Checking the select-all box runs its click reaction, which moves the
  // focus to the list.
  EXPECT_EQ(view.focus == FocusTarget::PrefectureList, load.listFocused);
}

// The highlight goes to the first ticked prefecture, or 0 when none is ticked, as Area111Only,
// Area0001 and OtherCharactersAndExtraLength show.
INSTANTIATE_TEST_SUITE_P(
    Window, LoadSettings,
    ::testing::Values(
        Load{"NoFile", std::nullopt, {}},
        Load{"Area111Only", "[Config]\r\nArea=111\r\n", With([](auto& c) {
               c.area = AreaOf({0, 1, 2});
             })},
        Load{"FortySevenOnes", "[Config]\r\nArea=" + std::string(47, '1') + "\r\n",
             With([](auto& c) {
               c.area = AllPrefectures();
               c.selectAll = true;
             }),
             0, true},
        Load{"Area0001", "[Config]\r\nArea=0001\r\n", With([](auto& c) { c.area = AreaOf({3}); }),
             3},
        Load{"OtherCharactersAndExtraLength",
             "[Config]\r\nArea=0x1a1" + std::string(42, '0') + "11\r\n", With([](auto& c) {
               // In "0x1a1", only a '1' ticks a box, so indexes 2 and 4 are ticked. The "11" after
               // the 42 zeros sits at indexes 47 and 48 and is ignored.
               c.area = AreaOf({2, 4});
             }),
             2},
        Load{"SelCheck2NameCheck1", "[Config]\r\nSelCheck=2\r\nNameCheck=1\r\n", With([](auto& c) {
               // SelCheck=2 ticks rental, while SelCheck=0 leaves the defaults.
               c.rental = true;
               c.katakana = true;
             })},
        Load{"SelCheck0", "[Config]\r\nSelCheck=0\r\n", {}},
        Load{"Sort8", "[Config]\r\nSort=8\r\n", With([](auto& c) { c.sort = -1; })},
        Load{"SortAbc", "[Config]\r\nSort=abc\r\n", {}},
        Load{"SortHex", "[Config]\r\nSort=0x7\r\n", With([](auto& c) { c.sort = 7; })},
        Load{"TextsAsStoredNamesInAnyCase",
             "[config]\r\nNAME=　山田　商事\r\nlicneseno1=0012345\r\nLicneseNo2=99\r\n",
             With([](auto& c) {
               // Section and key names match in any case. Values are kept as stored, leading
               // full-width space and leading zeros included.
               c.name = "　山田　商事";
               c.licenseFrom = "0012345";
               c.licenseTo = "99";
             })},
        // Text from the file is not subject to the fields' typing limit.
        Load{"RegistrationNumbersLongerThanTheTypingLimit",
             "[Config]\r\nLicneseNo1=0123456789\r\nLicneseNo2=12 34-5678\r\n", With([](auto& c) {
               c.licenseFrom = "0123456789";
               c.licenseTo = "12 34-5678";
             })}),
    [](const auto& info) { return std::string(info.param.label); });

// The settings file is found as the shipped window finds it, from a current
// directory that holds a qvn.ini of its own: that one is never read.
TEST_F(WindowLogicTest, SettingsInTheCurrentDirectoryAreNotRead) {
  const std::filesystem::path elsewhere = MakeTempDir("window-cwd");
  WriteFile(elsewhere / "qvn.ini", "[Config]\r\nName=decoy-in-the-current-directory\r\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current directory holds a decoy qvn.ini while the files are located and the window is
  // created. It is restored before the folder is removed and before anything is checked.
  std::filesystem::current_path(elsewhere);
  const ProgramFiles located = LocateProgramFiles();
  Create(/*locate=*/true);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(elsewhere);

  EXPECT_TRUE(located.settingsFile.is_absolute()) << located.settingsFile;
  // Being absolute and outside the current directory shows the settings path does not depend on
  // where the program was started.
  EXPECT_NE(located.settingsFile.parent_path(), elsewhere);
  EXPECT_NE(view.controls.name, "decoy-in-the-current-directory");
}

struct Save {
  const char* label;
  std::optional<std::string> before;  // nothing: no file
  std::function<void(CriteriaControls&)> change;
  std::string after;
};

void PrintTo(const Save& value, std::ostream* out) {
  *out << value.label;
}

class SaveSettings : public WindowLogicTest, public ::testing::WithParamInterface<Save> {};

TEST_P(SaveSettings, WritesEveryKeyWhenTheIdleWindowCloses) {
  const Save& save = GetParam();
  if (save.before) WriteIni(*save.before);
  Create();
  // The change is made after Create has applied any existing file, so the saved file reflects
  // both.
  save.change(view.controls);

  EXPECT_TRUE(logic->FormCloseQuery());

  // The expected UTF-8 is converted with Cp932, so the file must be written in that encoding, byte
  // for byte.
  EXPECT_EQ(ReadFile(PathIn("qvn.ini")), Cp932(save.after));
  // A successful save shows nothing.
  EXPECT_TRUE(view.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, SaveSettings,
    ::testing::Values(
        Save{"NewFileKeysInOrder", std::nullopt,
             [](CriteriaControls& c) {
               c.name = "\t 　山田 商事  ";
               c.licenseFrom = "0012345";
               c.licenseTo = "99";
               c.sort = 3;
               c.rental = true;
               c.katakana = true;
               c.area = AreaOf({0, 46});
             },
             "[Config]\r\nName=　山田 商事\r\nLicneseNo1=0012345\r\nLicneseNo2=99\r\nSort=3\r\n"
             "SelCheck=1\r\nNameCheck=1\r\nArea=" +
                 AreaText(AreaOf({0, 46})) + "\r\n"},
        Save{"OtherLinesStayValuesInPlace",
             "; kept\r\n[Register]\r\nOrigin=https://example.invalid\r\n[Config]\r\nArea=1\r\n"
             "Extra=x\r\n",
             [](CriteriaControls& c) { c.area = {}; },
             "; kept\r\n[Register]\r\nOrigin=https://example.invalid\r\n[Config]\r\nArea=" +
                 std::string(47, '0') +
                 "\r\nExtra=x\r\nName=\r\nLicneseNo1=\r\nLicneseNo2=\r\nSort=0\r\nSelCheck=0\r\n"
                 "NameCheck=0\r\n"},
        Save{"Sort8WritesMinusOne", "[Config]\r\nSort=8\r\n", [](CriteriaControls&) {},
             "[Config]\r\nSort=-1\r\nName=\r\nLicneseNo1=\r\nLicneseNo2=\r\nSelCheck=0\r\n"
             "NameCheck=0\r\nArea=" +
                 std::string(47, '0') + "\r\n"},
        Save{"LongRegistrationNumbersWrittenBackAsStored",
             "[Config]\r\nLicneseNo1=0123456789\r\nLicneseNo2=98765432\r\n",
             [](CriteriaControls&) {},
             "[Config]\r\nLicneseNo1=0123456789\r\nLicneseNo2=98765432\r\nName=\r\nSort=0\r\n"
             "SelCheck=0\r\nNameCheck=0\r\nArea=" +
                 std::string(47, '0') + "\r\n"},
        Save{"CharacterWithoutShiftJisFormBecomesQuestionMark", std::nullopt,
             [](CriteriaControls& c) { c.name = "山田😀商事"; },
             "[Config]\r\nName=山田?商事\r\nLicneseNo1=\r\nLicneseNo2=\r\nSort=0\r\n"
             "SelCheck=0\r\nNameCheck=0\r\nArea=" +
                 std::string(47, '0') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WindowLogicTest, SavedCriteriaComeBack) {
  Create();
  view.controls.name = "ヤマダ";
  view.controls.katakana = true;
  view.controls.sort = 6;
  view.controls.area = AllPrefectures();
  view.controls.selectAll = true;
  const CriteriaControls closed = view.controls;
  EXPECT_TRUE(logic->FormCloseQuery());
  // The first logic is destroyed, and the controls are cleared so that only the file can bring the
  // values back.
  logic.reset();

  view.controls = {};
  Create();
  EXPECT_EQ(view.controls, closed);
}

// The user is told once and the window still closes.
TEST_F(WindowLogicTest, SettingsThatCannotBeWritten) {
  // A directory named qvn.ini makes the write fail. Closing is still allowed, and one Error box
  // names the path.
  std::filesystem::create_directory(PathIn("qvn.ini"));
  Create();
  EXPECT_TRUE(logic->FormCloseQuery());
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown.front().title, "Error");
  EXPECT_NE(view.shown.front().text.find(PathIn("qvn.ini").string()), std::string::npos);
}

}  // namespace
}  // namespace qv::test
