// Writing files: the output file in one step, standard output, and the
// file system's own limits on names.
//
//   platform::write_file_atomically(platform::utf8_path("标题.md"), "#标题\n");

#ifndef PLATFORM_FILES_H_
#define PLATFORM_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The platform's line break written for each "\n" of the output file:
// "\r\n" on Windows, "\n" elsewhere.
std::string_view line_break();

// A path from UTF-8 text (wide on Windows, never through a code page).
//   utf8_path("标题.md").filename() names 标题.md on every platform
std::filesystem::path utf8_path(std::string_view utf8);

// The other way: a path as UTF-8 text.
//   path_to_utf8(utf8_path("标题.md")) == "标题.md"
std::string path_to_utf8(const std::filesystem::path& path);

// Writes `bytes` to `target` in one step: into a temporary file of the
// target's folder with a short unpredictable name, created exclusively
// and never through a symbolic link, written (and on Windows, whose file
// systems do not order data before a rename, flushed to disk), then
// renamed over the target. An existing target is replaced whole or left
// as it was; of two writers of one target at once, both succeed and the
// target ends as one of the two. The temporary file is removed on
// failure and when the process is interrupted meanwhile (Ctrl-C,
// SIGTERM, closing the console).
//
// What the user set on the target stays. POSIX: its permission bits, and
// its owner and group where the process may set them; a target that is
// a symbolic link of the user's own is written through (the file it
// finally points to is replaced, the link stays), another user's link is
// replaced itself. Windows: its attributes and security (ReplaceFileW).
//
// Throws Error naming the target's file name, with `code` errno on POSIX
// and GetLastError() on Windows:
//   TARGET_READ_ONLY    a target the user may not write (read-only mode
//                       bits for this user on POSIX, the read-only
//                       attribute on Windows), left as it is
//   TARGET_NOT_REGULAR  a target (or the user's link's end) that is a
//                       FIFO, a device or a socket: neither replaced nor
//                       opened (a FIFO without a reader would wait for
//                       one), left as it is
//   FILE_NAME_TOO_LONG  the file system refuses the name as too long
//   WRITE_FAILED        anything else; its cause is cause_text(code)
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to `target` as a shell's "> target" would where that is
// a FIFO, a device or the like, and in one step (write_file_atomically)
// where it is a regular file, a folder or nothing yet. The special file
// is written into and stays: "-o /dev/null" discards, "-o /dev/full"
// fails with the disk full, a FIFO waits for its reader; on Windows
// "NUL", "CON" and pipes likewise. A POSIX socket cannot be written as a
// file (ENXIO). Which one `target` is, is told by the file opened, not by
// its name looked up before. Throws Error as write_file_atomically.
//
//   write_output_file("/dev/null", "x");  // nothing written, the node stays
void write_output_file(const std::filesystem::path& target, std::string_view bytes);

// Writes all of `bytes` to standard output as they are (no CR is added
// before each LF on Windows). Throws Error (WRITE_FAILED) when the output
// takes them not all. A Windows console window gets the UTF-8 text as
// UTF-16, so that its code page does not garble it.
void write_standard_output(std::string_view bytes);

// Writes `text` to standard error, the same way; a failure is not said,
// since standard error is where it would be said.
void write_standard_error(std::string_view text);

// ".~" + 10 random letters and digits (about 52 bits from the system's
// random source) + `suffix`: the names of write_file_atomically's
// temporary files, short so that they fit wherever the target's name
// fits, and plainly temporary should one ever stay.
//
//   temp_file_name(".tmp")  // e.g. ".~k3x9q0b7zd.tmp"
std::string temp_file_name(std::string_view suffix);

// Whether the file system holding `folder` takes `name` (a file name, no
// folder) rather than refuse it as too long: a file of that name is made
// in a private new folder inside `folder` and removed again, so no file
// of the user's is touched. Throws Error (WRITE_FAILED, naming `name`)
// when it cannot tell.
//
//   file_system_takes(".", "a.md") == true
bool file_system_takes(const std::filesystem::path& folder, const std::filesystem::path& name);

}  // namespace platform

#endif  // PLATFORM_FILES_H_
