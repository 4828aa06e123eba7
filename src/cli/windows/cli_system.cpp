#include "cli/cli_system.h"

namespace qv::cli {

std::string_view SettingsHelp(Language language) {
  if (language == Language::Japanese) {
    return R"(設定: qvn.ini の [Register] セクションのキー Origin、CAFile、Retries。
qvn.ini は quorvane-cli.exe と同じフォルダのもの (そのフォルダに書き込めないときは
%APPDATA%\Quorvane\qvn.ini) を使います。
)";
  }
  return R"(Settings: section [Register], keys Origin, CAFile and Retries of qvn.ini,
the one beside quorvane-cli.exe (or %APPDATA%\Quorvane\qvn.ini when that folder
cannot be written).
)";
}

std::string_view StopHelp(Language language) {
  if (language == Language::Japanese) {
    return "  130  Ctrl-C または Ctrl-Break で中断しました。取得中だった業者は書き込まず、\n"
           "       それまでに書き込んだ行は残ります\n";
  }
  return "  130  interrupted by Ctrl-C or Ctrl-Break: the business being fetched is\n"
         "       dropped, the rows already written stay\n";
}

// As the runtime splits a command line back into arguments: quotes around an
// argument with a space, tab or quote (or an empty one), a quote inside and
// the backslashes before it escaped.
std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"&|<>^()%!") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      quoted.append(backslashes * 2 + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace qv::cli
