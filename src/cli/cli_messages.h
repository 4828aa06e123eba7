// The command line's own messages in English and Japanese. The language
// follows the locale: Japanese under a "ja" locale, English otherwise.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::cli {

enum class Language { English, Japanese };

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// decides, as it does for any program's messages; null means unset.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang);
Language LanguageFromEnvironment();

enum class Message {
  TryHelp,
  UnknownOption,
  NeedsValue,
  TakesNoValue,
  KindInvalid,
  PrefectureInvalid,
  PrefectureAmbiguous,
  NameWithoutCp932,
  LicenseDigits,
  SortInvalid,
  RetriesInvalid,
  FormatInvalid,
  OutputEmpty,
  KindRequired,
  PrefecturesRequired,
  OutputRequired,
  SettingsFolder,
  SettingsBom,
  SettingsNotRegular,
  RetriesAdjusted,
  OriginNotSet,
  OriginInvalid,
  CaFileInvalid,
  NoTempFolder,
  CannotResume,
  OutputNotCreated,
  OutputNotWritten,
  UnexpectedError,
  OutputNotReplaced,
  SystemText,
  PrefectureDone,
  PrefectureFailed,
  PrefectureInterrupted,
  PrefectureNotRead,
  Started,
  ResumeWith,
  SplitPrefectures,
  SplitRowOrder,
  FirstFailure,
  RowsKept,
  RowsWritten,
  NothingFound,
  Incomplete,
  NotShownWhole,
  SiteFailure,
  Interrupted,
  Warning,
  Note,
  Progress,
  ProgressNoEstimate,
  ChangesUsage,
  ChangesOverInput,
  ChangesFileMissing,
  ChangesFileUnreadable,
  ChangesFileNotOurs,
  ChangesKindsDiffer,
  ChangesCannotCompare,
  ChangesPreviousKind,
  ChangesNotWritten,
  ChangesSummary,
  ChangesHeldBack,
  ChangesWritten,
  ChangesNothingToCompare,
  ByPrefecture,
  PrefectureLine,
  PrefectureChanges,
  FormatClashesWithName,
  OutputHeldOpen,
  SettingsLookUtf8,
  Count
};

// The message in a language, each "{}" replaced by the next value.
std::string Say(Language language, Message message,
                std::initializer_list<std::string_view> values = {});

}  // namespace qv::cli
