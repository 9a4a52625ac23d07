// zemblo: copy an article's address, press Enter, get "<title>.md".
//
// The loop reads the clipboard, picks the first site whose marker the text
// contains and captures that article; anything else gets a notice showing
// the clipboard. Then it waits for Enter and reads the clipboard again:
//
//   clipboard "https://blog.csdn.net/u/article/details/1"
//     -> GET with USER_AGENT, title from ".title-article", body from
//        "article", written to "<filtered title>.md", DONE
//   clipboard "hello"
//     -> NOTICE, "hello"
//
// A capture that cannot be completed prints one Chinese line naming the
// cause (FAILED + the text of an errors::Error, e.g. STATUS_NOT_OK
// with "404"), writes no file, leaves an existing file of that name
// untouched, and the loop goes on. A clipboard that cannot be read is
// said in one line (the text of its CLIPBOARD_ failure) before the
// notice, and taken as empty.

#ifndef ZEMBLO_ZEMBLO_H_
#define ZEMBLO_ZEMBLO_H_

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "page/http.h"
#include "platform/desktop.h"

namespace zemblo {

// One supported site: the text whose presence in the clipboard selects it,
// the selector whose element's own text is the title, and the selector of
// the element holding the body.
struct SiteRule {
  std::string_view marker;
  std::string_view ccs_head;
  std::string_view css_text;
};

// Tested in this order; the first row whose marker occurs wins.
extern const std::array<SiteRule, 3> SITE_RULES;

// The one request header the capture sends.
inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Chrome/84.0.4147.105 Safari/537.36 Edg/84.0.522.52";

inline constexpr std::string_view NOTICE =
    "你的剪切板不是文章的url，目前支持csdn,bbsmax,博客园,:下面是你的剪切板的内容";
inline constexpr std::string_view PROMPT = "按任意键继续 ";
inline constexpr std::string_view DONE = "获取文章完成";
inline constexpr std::string_view FAILED = "获取文章失败：";
inline constexpr std::string_view PLAIN_TEXT =
    "正文中没有转换器能识别的段落，已按纯文本保存";

// The notice shows at most this many characters of the clipboard.
inline constexpr std::size_t NOTICE_SHOWN = 2000;

// NOTICE and the clipboard's text on the lines after it; a text of more
// than NOTICE_SHOWN characters is cut after that many, at a character
// boundary, and a line says how many it held (a clipboard of megabytes
// would flood the console for minutes). Controls a terminal would act on
// are shown instead (utf8::shown_controls); the rest is echoed as it is.
//
//   notice_text("hello") == NOTICE + "\nhello"
//   notice_text("\x1b[2J") == NOTICE + "\n\\x1b[2J"
//   notice_text(2100125 × "x")
//       == NOTICE + "\n" + 2000 × "x" + "\n（剪切板的内容共有 2100125 个字符，以上只显示了前 2000 个）"
std::string notice_text(std::string_view clipboard);

// The first row whose marker occurs in `url` (plain, case-sensitive
// substring test); nullptr when none does.
//
//   find_site("x https://www.cnblogs.com/a/p/1.html")  -> cnblogs row
//   find_site("HTTPS://BLOG.CSDN.NET/x")                 -> nullptr
//   find_site("see csdn.net")                            -> nullptr (no "/")
const SiteRule* find_site(std::string_view url);

// Keeps only U+4E00..U+9FA5, a-z, A-Z, 0-9 and "^", code point by code
// point; bytes that are not well-formed UTF-8 go too.
//
//   filter_title("Hello, World! 第1篇：入门 (上)") == "HelloWorld第1篇入门上"
//   filter_title("x^2 的解法")                     == "x^2的解法"
//   filter_title("ｅｘ café さ한")                 == "caf"
std::string filter_title(std::string_view title);

// Removes the empty link elements the sites put into headings, then every
// exact "<br>". A link with text stays (the converter makes it
// "[text](address)"). One linear pass each.
//
//   pre_clean("<h2><a name=\"t0\"></a>T</h2>")       == "<h2>T</h2>"
//   pre_clean("<a\n id=\"x\" >\u3000 </a>x<br><br/>") == "x<br/>"
//   pre_clean("<p>see <a href=\"u\">docs</a>.</p>")  unchanged
std::string pre_clean(std::string_view body);

// The output file name of a filtered title: title + ".md", the title
// cut at a character boundary so that the name takes at most 255 bytes
// of UTF-8 (platform::fitted_file_name), however long the folder's path.
//
//   file_name_for("标题")        == "标题.md"
//   file_name_for(200 × "字")    == 84 × "字" + ".md"   (255 bytes)
std::string file_name_for(std::string_view title);

// The file's bytes: "#" + title + markdown, each "\n" written as the
// platform's line break, no byte-order mark.
//
//   file_text("T", "\nx\n") == "#T\nx\n"   ("#T\r\nx\r\n" on Windows)
std::string file_text(std::string_view title, std::string_view markdown);

// A captured article: its filtered title and the Markdown of its body.
struct Article {
  std::string title;
  std::string markdown;
  bool plain_text = false;  // markdown holds the body's plain text instead
};

// Fetches `url` and converts it. White space around `url` (ASCII and
// U+3000, as a copy from a terminal or an editor leaves) is no part of
// the address. The page is parsed as it arrives (page::start_page),
// keeping only its title and body; a final status that is not 2xx stops
// the download at its first byte. Throws errors::Error: transport
// failures, a final status that is not 2xx, title or body not found, a
// body the converter refuses.
//
// When the Markdown holds less than half of the characters a reader sees
// in the body (white space not counted), most of it stood outside the
// blocks the converter knows (older editors put text and <br> straight
// into a div): markdown is then "\n" + page::first_plain_text of the
// body and plain_text is set, so that the article is not lost:
//
//   <article><div>第一段。<br><br>第二段</div></article>
//     -> {title, "\n第一段。\n\n第二段\n", true}
//   <article><h2>小节</h2><div>300 lines joined by <br></div></article>
//     -> {title, "\n小节\n\n" + the 300 lines, true}
//   <article><div> &nbsp; </div></article>  -> {title, "", false}
Article fetch_article(const std::string& url, std::string_view ccs_head,
                      std::string_view css_text,
                      const page::HttpOptions& http = {});

// Writes `article` into `folder` under file_name_for(title), in
// one step (platform::write_file_atomically): an existing file is either
// replaced whole or left as it was, and a read-only one is refused
// (TARGET_READ_ONLY), as is a FIFO, device or socket of that name, which
// is neither replaced nor written into (TARGET_NOT_REGULAR). Where the file system refuses the name as too
// long, the longest shorter name it takes is used; the heading keeps the
// whole title. Returns the path written. Throws errors::Error.
std::filesystem::path write_article(const std::filesystem::path& folder,
                                    const Article& article);

// What a capture may do besides its work; the tool uses the defaults.
struct CaptureOptions {
  page::HttpOptions http;
  std::filesystem::path folder;  // empty: the current working directory
  // Throws errors::Error when the browser did not start.
  std::function<void(const std::filesystem::path&)> open_browser =
      platform::open_file_browser;
  std::function<void(std::string_view)> say = platform::console_line;
  // A slow download's progress (progress.h): rewritten in place through
  // `show` where `terminal` says the console is one, else a line at a
  // time through `say`.
  std::function<void(std::string_view)> show = platform::console_text;
  std::function<bool()> terminal = platform::console_is_terminal;
};

// Captures one article: fetch_article (with the download's progress on
// the console once it takes longer than two seconds), write_article,
// PLAIN_TEXT when the body was saved as plain text, DONE,
// then the file browser on the folder (its failure is one warning line,
// the capture still counts). Any failure is one line
// FAILED + "<cause>". Returns whether the file was written.
bool spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text, const CaptureOptions& options);

// The tool's capture: default options.
void spider_csdn(const std::string& url, std::string_view ccs_head,
                 std::string_view css_text);

// What the loop talks to; the tool uses the defaults.
struct LoopIo {
  // Both throw errors::Error when the clipboard cannot be read.
  std::function<std::string()> clipboard_text = platform::clipboard_text;
  std::function<void()> check_clipboard = platform::check_clipboard;
  std::function<void(std::string_view)> say = platform::console_line;
  std::function<bool(std::string_view, std::string&)> prompt =
      platform::console_prompt;
  std::function<void(const std::string& url, const SiteRule& site)> capture =
      [](const std::string& url, const SiteRule& site) {
        spider_csdn(url, site.ccs_head, site.css_text);
      };
};

// The tool: clipboard, capture or notice, prompt, again. Returns 0 when
// standard input ends at the prompt; otherwise never returns.
int run_loop(const LoopIo& io = {});

}  // namespace zemblo

#endif  // ZEMBLO_ZEMBLO_H_
