#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 inside the program, UTF-16 at Windows calls. Invalid input becomes
// U+FFFD, one per bad byte or lone surrogate.
std::u16string UTF8ToUTF16(std::string_view s);
std::string UTF16ToUTF8(std::u16string_view s);

// Paths are UTF-8 text in the program. std::filesystem on Windows reads a
// narrow string in the ANSI code page, so conversions go through these.
std::filesystem::path PathFromUTF8(std::string_view s);
std::string PathToUTF8(const std::filesystem::path& p);

#ifdef _WIN32
std::wstring WideFromUTF8(std::string_view s);
std::string UTF8FromWide(std::wstring_view s);
#endif

}  // namespace platform
