// Temporary output files that an interrupt (Ctrl-C, SIGTERM, closing the
// console) does not leave behind. One implementation file per OS.
//
//   std::filesystem::path tmp = folder / temp_file_name(1);
//   guard_temp_file(tmp);     // removed if the process is interrupted now
//   ... write tmp, rename it over the target ...
//   release_temp_file();

#ifndef ZEMBLO_TEMP_FILE_H_
#define ZEMBLO_TEMP_FILE_H_

#include <filesystem>
#include <string>

namespace zemblo {

// ".zemblo-<process id>-<serial>.tmp": short, so that it fits wherever the
// target's name fits, and plainly temporary should it ever stay.
std::string temp_file_name(unsigned serial);

// Arms removal of `path` on interrupt until release_temp_file(). One path
// at a time; the handler only calls async-signal-safe functions.
void guard_temp_file(const std::filesystem::path& path);
void release_temp_file();

}  // namespace zemblo

#endif  // ZEMBLO_TEMP_FILE_H_
