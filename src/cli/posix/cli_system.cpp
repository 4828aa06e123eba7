/*
 * Supplies the POSIX help texts and shell quoting for the command line. Both help functions return
 * string literals, so the views they give stay valid for the whole program.
 */
#include "cli/cli_system.h"

#include <algorithm>

namespace qv::cli {

std::string_view SettingsHelp(Language language) {
  if (language == Language::Japanese) {
    return R"(設定: qvn.ini の [Register] セクションのキー Origin、CAFile、Retries。
使うのは、プログラムの横に qvn.ini がある場合やビルドフォルダ・展開したフォルダから
実行した場合はプログラムの横のもの、インストールしたもの (bin/ にあるもの) では
$XDG_CONFIG_HOME/quorvane/qvn.ini (~/.config/quorvane/qvn.ini) です。
)";
  }
  return R"(Settings: section [Register], keys Origin, CAFile and Retries of qvn.ini: the
one beside the program when there is one or the program runs from its build
folder or an unpacked folder; for an installed program (one in a bin/ folder)
$XDG_CONFIG_HOME/quorvane/qvn.ini (~/.config/quorvane/qvn.ini).
)";
}

std::string_view StopHelp(Language language) {
  if (language == Language::Japanese) {
    return "  130  SIGINT、SIGTERM、SIGHUP で中断しました。取得中だった業者は書き込まず、\n"
           "       それまでに書き込んだ行は残ります\n";
  }
  return "  130  interrupted by SIGINT, SIGTERM or SIGHUP: the business being fetched is\n"
         "       dropped, the rows already written stay\n";
}

// Plain words stay as they are; anything else goes in single quotes, a quote
// inside written as '\''.
std::string QuoteArgument(std::string_view argument) {
  // Bytes of 0x80 and up count as plain, so UTF-8 names stay unquoted. An empty argument is never
  // plain and becomes ''.
  const bool plain = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u >= '0' && u <= '9') ||
           std::string_view("-_./,:=@%+").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(argument);
  std::string quoted = "'";
  // Inside single quotes only the quote itself is special, so each quote closes the quoting, adds
  // an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qv::cli
