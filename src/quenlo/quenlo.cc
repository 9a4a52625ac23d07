#include "quenlo/quenlo.h"

#include <stdexcept>

#include "quenlo/blocks.h"
#include "quenlo/inline.h"
#include "utf8/utf8.h"

namespace quenlo {

Element::Element(std::size_t start, std::size_t end, std::string inner,
                 std::string_view key)
    : start_pos(start),
      end_pos(end),
      content(std::move(inner)),
      tag(markdown_wrap(key).key) {
  parse_inline();
}

void Element::parse_inline() { rewrite_inline(content, tag); }

void Element::render(std::string& out) const {
  const Wrap& w = markdown_wrap(tag);
  out += w.prefix;
  out += content;
  out += w.suffix;
}

namespace {

std::string convert_text(std::string_view input) {
  const std::size_t bad = utf8::invalid_offset(input);
  if (bad != utf8::NPOS) {
    throw std::invalid_argument("invalid UTF-8 at byte " + std::to_string(bad));
  }
  // Inline rewriting of a match that another encloses can never show in
  // the output, so only the kept matches are rendered.
  return render_outermost(input);
}

}  // namespace

std::string Quenlo::markdown() { return convert(html); }

std::string Quenlo::convert(std::string_view input) {
  last_ = convert_text(input);
  return last_;
}

std::string convert(std::string_view input) {
  // Nothing can read a shared converter's last result, so none is kept:
  // that saves a copy of the output.
  return convert_text(input);
}

}  // namespace quenlo
