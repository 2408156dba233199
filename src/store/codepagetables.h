// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace kestrin {

// Characters of the bytes 0x80-0xFF of each code page; bytes below 0x80 are ASCII in all of them.
extern const std::array<char16_t, 128> kCp1250High;
extern const std::array<char16_t, 128> kCp1251High;
extern const std::array<char16_t, 128> kCp1252High;
extern const std::array<char16_t, 128> kCp1253High;
extern const std::array<char16_t, 128> kCp1254High;
extern const std::array<char16_t, 128> kCp1257High;

} // namespace kestrin
