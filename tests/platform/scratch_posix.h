// Scratch folders, files, scripts and environment variables for the
// platform tests on Linux and macOS. Header only.
//
//   fs::path bin = temp_folder();
//   write_script(bin / "xclip", "printf 'text'\n");
//   auto saved = save_env({"PATH"});
//   setenv("PATH", bin.c_str(), 1);
//   ...
//   restore_env(saved);
//   fs::remove_all(bin);

#ifndef TESTS_PLATFORM_SCRATCH_POSIX_H_
#define TESTS_PLATFORM_SCRATCH_POSIX_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh folder for one test, removed again by the test.
inline std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "platform_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Sets or unsets environment variables for the length of one test.
struct SavedEnv {
  std::string name;
  std::optional<std::string> value;
};

inline std::vector<SavedEnv> save_env(std::initializer_list<const char*> names) {
  std::vector<SavedEnv> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value)
                                 : std::nullopt});
  }
  return saved;
}

inline void restore_env(const std::vector<SavedEnv>& saved) {
  for (const SavedEnv& e : saved) {
    if (e.value) {
      setenv(e.name.c_str(), e.value->c_str(), 1);
    } else {
      unsetenv(e.name.c_str());
    }
  }
}

inline void set_env(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

#endif  // TESTS_PLATFORM_SCRATCH_POSIX_H_
