// The search form: criteria query, form encoding, prefecture codes and the body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "register/prefectures.h"
#include "register/search.h"

namespace qv {
namespace {

TEST(SearchBody, DefaultCriteriaForTokyoComeOutByteForByte) {
  SearchCriteria criteria;
  criteria.kind = RegistryKind::MS;
  const std::string body = BuildSearchBody(PrefectureFormTail(BuildCriteriaQuery(criteria), 12));
  EXPECT_EQ(body,
            "CMD=next&sv_pageListNo1=1&sv_pageListNo2=1&pageListNo1=1&pageListNo2=1&sv_dispPage=1&"
            "dispPage=1&sv_licenseNo=&sv_rdoSelectJoken=1&rdoSelectJoken=1&sv_choice=2&choice=2&"
            "sv_dispCount=1000&dispCount=1000&caller=MS&sv_rdoSelect=1&rdoSelect=1&"
            "sv_comNameKanaOnly=&comNameKanaOnly=&sv_comNameKanjiOnly=&comNameKanjiOnly=&"
            "sv_licenseNoFrom=&licenseNoFrom=&sv_licenseNoTo=&licenseNoTo=&sv_sortValue=1&"
            "sortValue=1&sv_rdoSelectSort=1&rdoSelectSort=1&sv_kenCode=13&kenCode=13");
}

TEST(EncodeFormText, EncodesEachCp932ByteOnItsOwn) {
  struct Case {
    std::string utf8;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"シ", "%83V"},
      {"東京", "%93%8c%8b%9e"},
      {"A B&C", "A+B%26C"},
      {"az09!$'()*-.@_", "az09!$'()*-.@_"},
      {"~+=%/\t", "%7e%2b%3d%25%2f%09"},
      {"ｱ", "%b1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(EncodeFormText(Cp932(c.utf8)), c.encoded);
  }
}

TEST(CriteriaQuery, CarriesNameBoundsAndSortAsTheFormExpects) {
  const std::string kEmptyName =
      "&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly=&comNameKanaOnly=&sv_comNameKanjiOnly=&"
      "comNameKanjiOnly=";
  const std::string kNoBounds = "&sv_licenseNoFrom=&licenseNoFrom=&sv_licenseNoTo=&licenseNoTo=";
  const std::string kAscending1 = "&sv_sortValue=1&sortValue=1&sv_rdoSelectSort=1&rdoSelectSort=1";
  struct Case {
    std::string what;
    SearchCriteria criteria;
    int rowsPerPage;
    std::string caller, name, bounds, sort;
  };
  auto criteria = [](RegistryKind kind, std::string nameUtf8, NameScript script, std::string from,
                     std::string to, int sort) {
    SearchCriteria c;
    c.kind = kind;
    c.name = Cp932(nameUtf8);
    c.nameScript = script;
    c.licenseNoFrom = std::move(from);
    c.licenseNoTo = std::move(to);
    c.sortChoice = sort;
    return c;
  };
  const auto MS = RegistryKind::MS;
  const auto Kanji = NameScript::Kanji;
  const std::vector<Case> cases = {
      {"sort 5", criteria(MS, "", Kanji, "", "", 5), 1000, "&caller=MS", kEmptyName, kNoBounds,
       "&sv_sortValue=3&sortValue=3&sv_rdoSelectSort=2&rdoSelectSort=2"},
      {"sort 6", criteria(MS, "", Kanji, "", "", 6), 1000, "&caller=MS", kEmptyName, kNoBounds,
       "&sv_sortValue=4&sortValue=4&sv_rdoSelectSort=1&rdoSelectSort=1"},
      {"no sort chosen", criteria(MS, "", Kanji, "", "", -1), 1000, "&caller=MS", kEmptyName,
       kNoBounds, kAscending1},
      {"blank name", criteria(MS, " \t ", NameScript::Katakana, "", "", 0), 1000, "&caller=MS",
       kEmptyName, kNoBounds, kAscending1},
      {"katakana name", criteria(MS, " シ ", NameScript::Katakana, "", "", 0), 1000, "&caller=MS",
       "&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly=%83V&comNameKanaOnly=%83V&"
       "sv_comNameKanjiOnly=&comNameKanjiOnly=",
       kNoBounds, kAscending1},
      {"kanji name", criteria(MS, "東京", Kanji, "", "", 0), 1000, "&caller=MS",
       "&sv_rdoSelect=2&rdoSelect=2&sv_comNameKanjiOnly=%93%8c%8b%9e"
       "&comNameKanjiOnly=%93%8c%8b%9e&sv_comNameKanaOnly=&comNameKanaOnly=",
       kNoBounds, kAscending1},
      {"lower bound only", criteria(MS, "", Kanji, " 123 ", "", 0), 1000, "&caller=MS", kEmptyName,
       "&sv_licenseNoFrom=123&licenseNoFrom=123&sv_licenseNoTo=&licenseNoTo=", kAscending1},
      {"both bounds", criteria(MS, "", Kanji, "1", "9999999", 0), 1000, "&caller=MS", kEmptyName,
       "&sv_licenseNoFrom=1&licenseNoFrom=1&sv_licenseNoTo=9999999&licenseNoTo=9999999",
       kAscending1},
      {"bound that is not digits", criteria(MS, "", Kanji, "1&x=2", "", 0), 1000, "&caller=MS",
       kEmptyName,
       "&sv_licenseNoFrom=1%26x%3d2&licenseNoFrom=1%26x%3d2&sv_licenseNoTo=&licenseNoTo=",
       kAscending1},
      {"rental register, 50 rows", criteria(RegistryKind::CT, "", Kanji, "", "", 0), 50,
       "&caller=CT", kEmptyName, kNoBounds, kAscending1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rows = std::to_string(c.rowsPerPage);
    const std::string expected =
        "&sv_licenseNo=&sv_rdoSelectJoken=1&rdoSelectJoken=1&sv_choice=2&choice=2&sv_dispCount=" +
        rows + "&dispCount=" + rows + c.caller + c.name + c.bounds + c.sort;
    EXPECT_EQ(BuildCriteriaQuery(c.criteria, c.rowsPerPage), expected);
  }
}

TEST(Prefectures, CodesAndNamesFollowTheListOrder) {
  EXPECT_EQ(PrefectureCode(0), "01");
  EXPECT_EQ(PrefectureCode(12), "13");
  EXPECT_EQ(PrefectureCode(46), "47");
  EXPECT_EQ(PrefectureName(0), Cp932("北海道"));
  EXPECT_EQ(PrefectureName(12), Cp932("東京都"));
  EXPECT_EQ(PrefectureName(46), Cp932("沖縄県"));
  EXPECT_EQ(PrefectureFormTail("&q", 0), "&q&sv_kenCode=01&kenCode=01");
}

TEST(SearchPath, SelectsTheRegistersSearchPage) {
  EXPECT_EQ(SearchPath(RegistryKind::MS), "/TAKKEN/mansionKensaku.do");
  EXPECT_EQ(SearchPath(RegistryKind::CT), "/TAKKEN/chintaiKensaku.do");
}

}  // namespace
}  // namespace qv
