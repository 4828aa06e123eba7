// Reading a fetched page as lines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Cuts page bytes into lines at CR LF, lone CR and lone LF; line ends are
// dropped and a zero byte ends the text. A final line end adds no empty line.
std::vector<std::string> SplitPageLines(std::string_view bytes);

// Empties `lines`, then fills it from the page file. Returns false (and leaves
// `lines` empty) when there is no page file.
bool LoadPageLines(const std::filesystem::path& pageFile, std::vector<std::string>& lines);

}  // namespace qv
