// Pages the HTML tests share: the capture test pages, the random page
// generators, and the HTML documentation installed on the machine.

#ifndef TESTS_PAGE_HTML_PAGES_H_
#define TESTS_PAGE_HTML_PAGES_H_

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The "html" strings of the capture test pages (a JSON array of objects).
inline std::vector<std::string> test_pages() {
  // A file that cannot be opened is not reported here: `json` stays empty, the scan finds nothing
  // and the result is an empty vector. Callers therefore assert a minimum number of pages.
  std::ifstream in(ZEMBLO_TEST_PAGES, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string json = buffer.str();
  std::vector<std::string> pages;
  // Matched as plain text, not parsed as JSON, so the blank after the colon must be there exactly.
  // Quotes inside JSON strings are escaped, so the key cannot match in the middle of a page.
  const std::string key = "\"html\": \"";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string page;
    // Stops on the closing quote, from where the outer loop searches on. An escaped quote does not
    // end the page, since the escape branch steps over it.
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
      if (json[at] != '\\') {
        page += json[at];
        continue;
      }
      const char c = json[++at];
      if (c == 'n') page += '\n';
      else if (c == 't') page += '\t';
      else if (c == 'r') page += '\r';
      else if (c == 'u') {
        // Takes the four hex digits and leaves `at` on the last one, for the loop's own step to
        // move past. `std::stoul` throws where no digit follows.
        const unsigned u = std::stoul(json.substr(at + 1, 4), nullptr, 16);
        at += 4;
        if (u < 0x80) page += static_cast<char>(u);
        else if (u < 0x800) page += {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
        else page += {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
                      static_cast<char>(0x80 | (u & 0x3F))};
      } else page += c;  // \" \\ \/
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// Random nested pages: class lists with every kind of blank around and
// between the words (only space, tab, LF, FF and CR separate them), ids,
// matches inside matches, elements whose only text sits in a child,
// upper-case attribute names, repeated attributes, script content.
inline std::string random_page(std::mt19937& random) {
  // Both bounds of the distribution are included, hence the size less one; an empty table would
  // wrap around to a huge index.
  const auto pick = [&](const auto& table) {
    return table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  static const char* const TAGS[] = {"div", "p", "span", "h1", "a", "b", "section", "script"};
  static const char* const WORDS[] = {"t", "title", "x", "t-x", "T", "title-article", "tt"};
  static const char* const BLANKS[] = {" ", "  ", "\t", "\n", "\r", "\r\n", "\f", "\v",
                                       "\xC2\xA0", " \t "};
  static const char* const IDS[] = {"a", "b", "cb", "A", "a b"};
  static const char* const TEXTS[] = {"text", " ", "中文", "a &amp; b", "\n"};
  std::string page = "<html><body>";
  std::vector<std::string> open;
  for (int n = 0; n < 40; ++n) {
    if (!open.empty() && chance(35)) {
      page += "</" + open.back() + ">";
      open.pop_back();
      continue;
    }
    if (chance(25)) {
      page += pick(TEXTS);
      continue;
    }
    const std::string tag = pick(TAGS);
    page += "<" + tag;
    if (chance(60)) {
      page += chance(10) ? " CLASS=\"" : " class=\"";
      if (chance(30)) page += pick(BLANKS);
      for (int w = std::uniform_int_distribution<int>(0, 3)(random); w > 0; --w) {
        page += pick(WORDS);
        // Between two words a blank is compulsory, or "t" and "x" would run together into "tx";
        // after the last word, where `w` is 1, it comes in 30 percent of cases.
        page += w > 1 || chance(30) ? pick(BLANKS) : "";
      }
      page += "\"";
      if (chance(10)) page += " class=\"t\"";
    }
    if (chance(30)) page += std::string(chance(10) ? " Id='" : " id='") + pick(IDS) + "'";
    page += ">";
    // Script content is raw text to the parser, so the element is closed at once and not pushed:
    // markup added inside it would turn into text. The `<b>` in the string must likewise not
    // become an element.
    if (tag == "script") {
      page += chance(50) ? "var t = '<b>';</script>" : "</script>";
    } else {
      open.push_back(tag);
    }
  }
  return page + "</body></html>";
}

// Random markup of every kind the parser meets: all elements of HTML 4
// and 5, unknown ones, any case, attributes with every kind of value,
// text with markup characters, references, control and non-ASCII
// characters, comments, CDATA, processing instructions, raw text
// elements, stray end tags and broken markup.
inline std::string random_markup(std::mt19937& random) {
  const auto pick = [&](const auto& table) {
    return table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  static const char* const TAGS[] = {
      "a", "abbr", "acronym", "address", "applet", "area", "b", "base", "basefont", "bdo",
      "big", "blockquote", "body", "br", "button", "caption", "center", "cite", "code",
      "col", "colgroup", "dd", "del", "dfn", "dir", "div", "dl", "dt", "em", "embed",
      "fieldset", "font", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
      "head", "hr", "html", "i", "iframe", "img", "input", "ins", "isindex", "kbd", "label",
      "legend", "li", "link", "map", "menu", "meta", "noframes", "noscript", "object", "ol",
      "optgroup", "option", "p", "param", "pre", "q", "s", "samp", "script", "select",
      "small", "span", "strike", "strong", "style", "sub", "sup", "table", "tbody", "td",
      "textarea", "tfoot", "th", "thead", "title", "tr", "tt", "u", "ul", "var", "article",
      "section", "nav", "aside", "header", "footer", "main", "figure", "figcaption", "video",
      "audio", "source", "track", "wbr", "canvas", "svg", "path", "math", "mjx-container",
      "x-foo", "custom_tag", "xmp", "listing", "nobr", "DIV", "Br", "IMG", "P", "LI"};
  static const char* const NAMES[] = {
      "class", "id", "title", "href", "HREF", "src", "Src", "action", "name", "NAME", "alt",
      "style", "data-x", "onclick", "checked", "selected", "disabled", "nowrap", "NOSHADE",
      "readonly", "defer", "compact", "declare", "ismap", "multiple", "nohref", "noresize",
      "xmlns", "xml:lang", "a:b", "lang"};
  // The literal with \x01 is split because a hex escape takes all the hex digits that follow:
  // "\x01b" would be the single character 0x1B.
  static const char* const VALUES[] = {
      "x", "", "a b", "say \"hi\"", "it's", "both ' and \"", "a & b", "&amp;&lt;&gt;&quot;",
      "&{x}", "&{open", "<!-- ssi -->", "<!--open", "<!-->", "中文 路径", "é",
      "  /path with spaces/文件.png?q=1&r=2#frag", "http://x.com/a b", "\t\n http://lead",
      "%41%zz", "<b>", "a\x01" "b\x0b" "c", "\r\n", "@/:=?;#%&,+<>", "{}|\\^`[]~", "&nbsp;&copy;",
      "&#0;&#x110000;&#xD800;", "&bogus;", "=", "a=b"};
  // Cut-off entries such as "</" or "&" join with whatever the next step adds, and an unclosed
  // comment can take in the markup after it.
  static const char* const TEXTS[] = {
      "plain", " ", "\n", "a < b > c & d", "&lt;&gt;&amp;&quot;&apos;",
      "&nbsp;&copy;&eacute;&#x20AC;&#8364;&#0;&#x110000;&bogus;&amp", "中文 текст ελληνικά 😀",
      "\x01\x02\x0b\x0c\x1f\x7f", "\r\n\t", "]]>", "<", "< p>", "&", "a&b", "<p <", "</",
      "<!-- comment <b> & -->", "<!---->", "<!-- a -- b -->", "<!--unclosed", "<!>",
      "<![CDATA[ x < y ]]>", "<?php echo 1; ?>", "<?xml version=\"1.0\"?>", "<?pi?>",
      "<!DOCTYPE html>", "</p>", "</br>", "</x>", "</div>", "\xC2\xA0", "\xFF\xFE bad UTF-8",
      "<script>if (a < b && c > d) { x = '</div>'; }</script>",
      "<style>p > a { content: \"&amp;\" }</style>",
      "<SCRIPT type=text/template><p class='x'>&amp;</p></SCRIPT>",
      "<textarea><b>&amp;</textarea>", "<title>x &amp; <b></title>", "<script></script>"};
  std::string page = chance(50) ? "<html><body>" : "";
  std::vector<std::string> open;
  for (int n = std::uniform_int_distribution<int>(5, 80)(random); n > 0; --n) {
    if (!open.empty() && chance(30)) {
      page += "</" + open.back() + ">";
      open.pop_back();
      continue;
    }
    if (chance(30)) {
      page += pick(TEXTS);
      continue;
    }
    const std::string tag = pick(TAGS);
    page += "<" + tag;
    for (int a = std::uniform_int_distribution<int>(0, 3)(random); a > 0; --a) {
      page += std::string(chance(20) ? "\n" : " ") + pick(NAMES);
      if (chance(20)) continue;  // no value
      const std::string value = pick(VALUES);
      // An unquoted value ends at a blank or `>`, so only values free of these, of quotes and of
      // `=` qualify; after an empty one the parser would take what follows as the value.
      const bool bare = value.find_first_of(" \t\r\n\"'<>=`") == std::string::npos &&
                        !value.empty() && chance(30);
      if (bare) page += "=" + value;
      else if (value.find('"') == std::string::npos && chance(70)) page += "=\"" + value + "\"";
      else if (value.find('\'') == std::string::npos) page += "='" + value + "'";
      else page += "=\"" + value + "\"";
    }
    page += chance(10) ? "/>" : ">";
    // One element in five is not remembered and gets no matching end tag from the stack. Void
    // elements are remembered like the others, so `br` can be followed by a stray `</br>`.
    if (chance(80)) open.push_back(tag);
  }
  // In HTML everything after this tag is text, so it can only come last.
  if (chance(5)) page += "<plaintext><b>& rest";
  return page;
}

// Calls `each` with the path and bytes of every HTML page of the Python
// and Debian documentation where installed (bench/run.sh installs them);
// returns how many there were.
inline int for_each_documentation_page(
    const std::function<void(const std::string&, const std::string&)>& each) {
  const char* const FOLDERS[] = {"/usr/share/doc/python3-doc/html", "/usr/share/debian-reference"};
  int pages = 0;
  for (const char* folder : FOLDERS) {
    // A missing folder sets `error` and gives no pages; an error later in the walk ends that
    // folder early, without a report.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::follow_directory_symlink, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file() || it->path().extension() != ".html") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // Both arguments are temporaries that end with this call, so `each` must copy what it wants
      // to keep.
      each(it->path().string(), text.str());
      ++pages;
    }
  }
  return pages;
}

#endif  // TESTS_PAGE_HTML_PAGES_H_
