#include "zemblo/article_file.h"

#include <cstddef>
#include <vector>

#include "errors/failure.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace zemblo {
namespace {

constexpr std::string_view EXTENSION = ".md";

// The longest name of `name`'s stem cut shorter, at a character boundary,
// that the file system of `folder` takes. A file system that refuses a
// name refuses every longer one, so the cuts are searched by halves.
// Throws errors::Error when it takes none.
std::string shorter_name_taken(const std::filesystem::path& folder, std::string_view name) {
  const std::string_view stem = name.substr(0, name.size() - EXTENSION.size());
  std::vector<std::size_t> cuts;  // ends of the first 1, 2, ... characters
  for (std::size_t i = 1; i < stem.size(); ++i) {
    if ((static_cast<unsigned char>(stem[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  const auto with_cut = [&](std::size_t cut) {
    std::string s(stem.substr(0, cut));
    s += EXTENSION;
    return s;
  };
  std::size_t taken = 0;  // cuts[0 .. taken) are taken, cuts[high ..) are not
  std::size_t high = cuts.size();
  while (taken < high) {
    const std::size_t mid = taken + (high - taken) / 2;
    bool takes = false;
    try {
      takes = platform::file_system_takes(folder, platform::utf8_path(with_cut(cuts[mid])));
    } catch (errors::Error& e) {
      e.details.front() = std::string(name);  // the name the user would get, not the probe
      throw;
    }
    if (takes) {
      taken = mid + 1;
    } else {
      high = mid;
    }
  }
  if (taken == 0) throw errors::failure_error(errors::Failure::NO_NAME_TAKEN, {name});
  return with_cut(cuts[taken - 1]);
}

}  // namespace

std::string file_name_for(std::string_view title) {
  return platform::fitted_file_name(title, EXTENSION);
}

std::string file_text(std::string_view title, std::string_view markdown) {
  const std::string_view line_break = platform::line_break();
  std::string out = "#";
  out.reserve(1 + title.size() + markdown.size() + markdown.size() / 16);
  for (std::string_view part : {title, markdown}) {
    std::size_t copied = 0;
    for (std::size_t i = part.find('\n'); i != std::string_view::npos;
         i = part.find('\n', copied)) {
      out.append(part, copied, i - copied);
      out += line_break;
      copied = i + 1;
    }
    out.append(part, copied);
  }
  return out;
}

std::filesystem::path write_article(const std::filesystem::path& folder,
                                    const Article& article) {
  std::string name = file_name_for(article.title);
  platform::check_file_name(name);
  const std::string bytes = file_text(article.title, article.markdown);
  try {
    platform::write_file_atomically(folder / platform::utf8_path(name), bytes);
  } catch (const errors::Error& e) {
    if (e.kind != errors::Failure::FILE_NAME_TOO_LONG) throw;
    // Some file systems take fewer than 255 bytes (eCryptfs: 143), some
    // network shares fewer still.
    name = shorter_name_taken(folder, name);
    platform::write_file_atomically(folder / platform::utf8_path(name), bytes);
  }
  return folder / platform::utf8_path(name);
}

}  // namespace zemblo
