// The converter's command line reads its whole input into memory at
// once, and gets the allocator ready for one conversion of it.
//
//   platform::WholeInput in = platform::read_whole_input("a.html", limit);
//   platform::prepare_heap(in.bytes.size());
//   std::string markdown = quenlo::convert(in.bytes);

#ifndef PLATFORM_INPUT_H_
#define PLATFORM_INPUT_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "errors/failure.h"

namespace platform {

// All the bytes of one input. `bytes` stays valid while `keep` lives.
struct WholeInput {
  std::string_view bytes;
  std::shared_ptr<const void> keep;
};

// Reads the file at `path`, or standard input when `path` is empty, whole
// into one buffer: a regular file in one read, anything else by doubling.
// Anything but a regular file or a pipe (a directory, a device) is refused
// before a byte of it is read. Standard input may also be a terminal or the
// null device: someone typing HTML ends it with the end-of-file key, and a
// script may hand over nothing. An input of more than `limit` bytes is
// refused: a regular file before it is read, anything else (a pipe that
// never ends, standard input from /dev/zero) once `limit` + 1 bytes have
// come, so that it never takes more memory than that.
//
// Throws Error naming the input, with `code` the C library's errno:
// INPUT_IS_FOLDER, INPUT_NOT_FILE_OR_PIPE, INPUT_OVER_LIMIT (with
// amount(limit)), INPUT_TOO_LARGE (memory ran out), READ_FAILED.
//
//   read_whole_input("", std::size_t{1} << 30)   // stdin, at most 1 GiB
WholeInput read_whole_input(const std::filesystem::path& path, std::size_t limit);

// The Error read_whole_input throws: `kind` naming `path` (when empty,
// errors::STANDARD_INPUT, "标准输入"); READ_FAILED adds the C library's
// text of `code` as the cause.
//
//   read_failure(Failure::READ_FAILED, "a.html", ENOENT).text()
//       == "无法读取“a.html”：No such file or directory"
errors::Error read_failure(errors::Failure kind, const std::filesystem::path& path, int code = 0);

// The Error for an input of more than `limit` bytes (INPUT_OVER_LIMIT).
errors::Error over_limit(const std::filesystem::path& path, std::size_t limit);

// Gets the C library's allocator ready for one conversion of `input_size`
// bytes in a fresh process. There each page of working memory costs a
// fault when first touched, which over a large conversion adds up to
// about as long as converting; with glibc on Linux the heap is grown at
// once by what a conversion uses and backed by 2 MiB pages. Elsewhere it
// does nothing.
void prepare_heap(std::size_t input_size);

}  // namespace platform

#endif  // PLATFORM_INPUT_H_
