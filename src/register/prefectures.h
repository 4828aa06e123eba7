// The 47 prefectures in JIS X 0401 order, as the window lists them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qv {

inline constexpr int kPrefectureCount = 47;

// UTF-8 names, position 0 (北海道) to 46 (沖縄県).
const std::array<std::string_view, kPrefectureCount>& PrefectureNamesUtf8();

// CP932 name of a position.
const std::string& PrefectureName(int position);

// The two-digit code of a position: "01" .. "47".
std::string PrefectureCode(int position);

}  // namespace qv
