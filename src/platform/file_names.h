// The rules a file name follows to be saved and to travel: its length,
// and the names Windows keeps for itself. Plain logic, compiled on every
// platform so that its tests run everywhere.

#ifndef PLATFORM_FILE_NAMES_H_
#define PLATFORM_FILE_NAMES_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A file name of at most 255 bytes of UTF-8 moves unchanged between
// Windows, Linux, macOS, zip archives and git. The folder's length does
// not count: on Windows every path goes to the system in its extended
// form ("\\?\C:\..."), which takes paths far past MAX_PATH.
inline constexpr std::size_t NAME_MAX_BYTES = 255;

// The name of a file `stem` + `extension`, the stem cut at a character
// boundary to its longest prefix for which the name takes at most
// NAME_MAX_BYTES bytes.
//
//   fitted_file_name(200 × "字", ".md")  == 84 × "字" + ".md" (255 bytes)
//   fitted_file_name(100 × "a", ".md")   == 100 × "a" + ".md"
std::string fitted_file_name(std::string_view stem, std::string_view extension);

// Whether `name` (a file name without folder) is one that Windows keeps
// for a device: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (also with the
// superscript digits ¹²³), in any letter case, alone or before an
// extension. Windows opens the device, not a file, for such a name.
//
//   windows_reserved_name("nul.md") == true
//   windows_reserved_name("Com1.tar.gz") == true
//   windows_reserved_name("CONSOLE.md") == false
bool windows_reserved_name(std::string_view name);

// Throws Error when `name` (a file name without folder) cannot be used on
// this platform: NAME_DOTS, NAME_SLASH or NAME_NUL on POSIX; on Windows
// NAME_RESERVED for the reserved device names above.
//
//   check_file_name("nul.md")  // throws NAME_RESERVED on Windows only
void check_file_name(std::string_view name);

}  // namespace platform

#endif  // PLATFORM_FILE_NAMES_H_
