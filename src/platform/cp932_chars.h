// Character boundaries in UTF-8 and CP932 byte strings, shared by the
// conversions of both systems.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::cp932_chars {

// Byte length of the UTF-8 sequence that `lead` opens (1 for a stray byte).
inline std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

inline bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length of the CP932 character at the front of `bytes`: a lead byte takes a
// following trail byte along.
inline std::size_t Cp932CharLength(std::string_view bytes) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool trail =
      bytes.size() > 1 && ((b(1) >= 0x40 && b(1) <= 0x7E) || (b(1) >= 0x80 && b(1) <= 0xFC));
  return IsCp932LeadByte(b(0)) && trail ? 2 : 1;
}

}  // namespace qv::cp932_chars
