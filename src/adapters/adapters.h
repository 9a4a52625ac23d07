// The platform layer: everything the tool needs from the system, behind
// plain functions. One implementation file per OS is chosen in CMake
// (*_posix.cc on Linux and macOS, *_windows.cc on Windows); the HTML and
// charset code is shared by both.
//
// All text crossing this interface is UTF-8. Failures that stop a capture
// throw std::runtime_error whose what() is one line in Chinese naming the
// cause, ready for the console:
//
//   try {
//     adapters::HttpResponse r = adapters::http_get(url, USER_AGENT);
//   } catch (const std::runtime_error& e) {
//     adapters::console_line(e.what());   // failure_text of a Failure
//   }

#ifndef ADAPTERS_ADAPTERS_H_
#define ADAPTERS_ADAPTERS_H_

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;

namespace adapters {

// ---- Failures ------------------------------------------------------------------

// Every failure the user can meet, and the causes a system names, one
// kind each. Each HTTP client and each OS maps its own codes to these, so
// that one failure reads the same everywhere.
enum class Failure {
  NONE,
  // Reading the clipboard
  CLIPBOARD_NO_PROGRAM,
  CLIPBOARD_NO_DESKTOP,
  CLIPBOARD_NOT_FOUND,         // the programs looked for
  CLIPBOARD_NOT_STARTED,       // program, cause
  CLIPBOARD_TIMED_OUT,         // program, duration
  CLIPBOARD_PROGRAM_FAILED,    // program, exit status
  CLIPBOARD_PROGRAM_KILLED,    // program, signal
  CLIPBOARD_TOO_LARGE,         // amount
  CLIPBOARD_BUSY,
  CLIPBOARD_SYSTEM,            // cause
  // Downloading
  NETWORK_INIT,                // cause
  NETWORK_SETUP,               // cause
  CA_FILE_UNSUPPORTED,         // file
  CA_FILE_UNREADABLE,          // cause
  ADDRESS_INVALID,             // address
  ADDRESS_UNSUPPORTED,         // address
  REDIRECT_UNSUPPORTED,        // address
  REDIRECT_INVALID,            // address
  TOO_MANY_REDIRECTS,          // limit, address
  NAME_NOT_RESOLVED,           // host
  PROXY_NOT_RESOLVED,          // cause
  CANNOT_CONNECT,              // host, port
  CONNECT_TIMEOUT,             // host
  IDLE_TIMEOUT,                // duration, host
  DEADLINE_PASSED,             // duration, host
  INTERRUPTED,                 // host: the connection broke
  EMPTY_REPLY,                 // host: closed without a byte
  UNRECOGNISED,                // host: not a valid HTTP response
  HEADER_TOO_LARGE,            // host
  INCOMPLETE,                  // host: closed before the body's end
  BODY_TOO_LARGE,              // amount
  DOWNLOAD_OUT_OF_MEMORY,
  CERTIFICATE_REFUSED,         // why (a CERTIFICATE_ kind), host
  TLS_FAILED,                  // cause or host
  DOWNLOAD_FAILED,             // cause
  // Why a certificate was refused
  CERTIFICATE_UNTRUSTED_ISSUER,
  CERTIFICATE_WRONG_HOST,
  CERTIFICATE_OUT_OF_DATE,
  CERTIFICATE_REVOKED,
  CERTIFICATE_REVOCATION_UNKNOWN,
  CERTIFICATE_INVALID,
  // The page
  STATUS_NOT_OK,               // status
  TITLE_NOT_FOUND,             // selector
  BODY_NOT_FOUND,              // selector
  NOT_CONVERTIBLE,             // the converter's reason
  PAGE_TOO_LARGE,
  MEMORY_EXHAUSTED,
  // Saving the file
  TARGET_READ_ONLY,            // name
  FILE_NAME_TOO_LONG,          // name
  NO_NAME_TAKEN,               // name
  WRITE_FAILED,                // name, cause
  FOLDER_PATH_TOO_LONG,        // folder length, path limit
  NAME_RESERVED,               // name
  NAME_DOTS,
  NAME_SLASH,
  NAME_NUL,
  // The file browser
  BROWSER_MISSING,             // program
  BROWSER_PACKAGE_MISSING,     // program, package
  BROWSER_FAILED,              // cause
  BROWSER_NO_FOLDER,
  // Causes a system names
  NO_PERMISSION,
  DISK_FULL,
  QUOTA_EXCEEDED,
  READ_ONLY_FILE_SYSTEM,
  FOLDER_IN_THE_WAY,
  NAME_TOO_LONG,
  NOT_FOUND,
  NOT_A_FOLDER,
  FILE_TOO_BIG,
  BUSY,
  IO_ERROR,
  UNKNOWN_ERROR,
  ERROR_CODE,                  // number
};

// The one Chinese text of `kind`, its blanks filled with `details` in
// order (the comments above name them); "" for NONE. A cause that is a
// kind of its own fills its blank with that kind's text.
//
//   failure_text(Failure::CANNOT_CONNECT, {"a.com", "443"})
//       == "无法连接服务器：a.com 端口 443"
std::string failure_text(Failure kind, std::initializer_list<std::string_view> details = {});
std::string failure_text(Failure kind, const std::vector<std::string>& details);

// The failure as an exception, the way failures that stop a capture
// travel: failure_error(kind, details).what() == failure_text(kind, details).
std::runtime_error failure_error(Failure kind,
                                 std::initializer_list<std::string_view> details = {});

// ---- Clipboard -------------------------------------------------------------

// What reading the clipboard gave: its text, or why it could not be read.
struct ClipboardText {
  std::string text;                  // "" when it holds none or was not read
  Failure failure = Failure::NONE;   // a CLIPBOARD_ kind when not read
  std::vector<std::string> details;  // for failure_text
};

// The clipboard's current text. A clipboard without text is "" and no
// failure; a program that is missing, cannot start, fails, hangs or
// gives too much is a failure with "" as text:
//
//   ClipboardText c = clipboard_text();   // xclip exits with status 1
//   c.text == "", c.failure == Failure::CLIPBOARD_PROGRAM_FAILED,
//   c.details == {"xclip", "1"}
ClipboardText clipboard_text();

// One line in Chinese naming what to install when the clipboard cannot be
// read at all on this system (no clipboard program found, or on Linux no
// desktop: neither DISPLAY nor WAYLAND_DISPLAY set); empty when it can.
// The tool prints it once at start-up.
std::string clipboard_problem();

// ---- Console ----------------------------------------------------------------

// Writes `text` and a line break.
void console_line(std::string_view text);

// Writes `prompt` (no line break) and reads one line. Returns false at end
// of input.
bool console_prompt(std::string_view prompt, std::string& line);

// ---- HTTP -------------------------------------------------------------------

struct HttpOptions {
  std::string ca_file;  // CA file trusted besides the system's (tests)
  long connect_timeout_ms = 15000;
  long idle_timeout_ms = 30000;  // no progress for this long fails
  long total_timeout_ms = 120000;  // the whole download, redirects included
  std::size_t max_body = std::size_t{64} << 20;
  int max_redirects = 10;
};

struct HttpResponse {
  long status = 0;            // final status, after redirects
  std::string content_type;   // the final response's Content-Type header
  std::string body;           // raw bytes
};

// One GET with exactly one request header, "User-Agent: <user_agent>".
// http and https only, also after redirects; certificates verified. The
// address must be one whole absolute http(s) address: no scheme is
// guessed, and blanks or words around it make it invalid.
// Throws failure_error on any transport failure (not on a status), e.g.
// ADDRESS_INVALID for "blog.csdn.net/x", REDIRECT_UNSUPPORTED for a
// redirect to "file:///etc/passwd", BODY_TOO_LARGE with "64 MiB",
// CERTIFICATE_REFUSED, DEADLINE_PASSED with "120 秒" and the host.
HttpResponse http_get(const std::string& url, const std::string& user_agent,
                      const HttpOptions& options = {});

// ---- Charset ----------------------------------------------------------------

// The body decoded to UTF-8: charset of the Content-Type header, else the
// page's own <meta charset> / <meta http-equiv> declaration, else UTF-8.
// Invalid bytes become U+FFFD. GBK, GB2312 and GB18030 are supported on
// every platform.
//
//   decode_body("\xc4\xe3\xba\xc3", "text/html; charset=gbk") == "你好"
std::string decode_body(std::string_view body, std::string_view content_type);

// The charset named by a Content-Type header value, lower-cased; empty
// when none. charset_of_content_type("text/html; Charset=\"GBK\"") == "gbk"
std::string charset_of_content_type(std::string_view content_type);

// The charset declared by a <meta> in the first part of the page; empty
// when none.
std::string charset_of_meta(std::string_view body);

// One decoding: the name iconv knows it by, and its Windows code page.
struct Charset {
  std::string_view name;
  unsigned code_page;
};

// The decoding a charset label names, from the one table both platforms
// use; any letter case, blanks around ignored; nullopt for a label the
// tool does not know. GB2312, GBK and their kin name GB18030; Latin-1 and
// ASCII name windows-1252; Big5, Shift_JIS and EUC-KR name the Windows
// supersets (cp950, cp932, cp949).
//
//   find_charset(" GBK ")->name == "GB18030"
//   find_charset("gb2312")->code_page == 54936
//   find_charset("x-unknown") == std::nullopt
std::optional<Charset> find_charset(std::string_view label);

// Per-OS conversion of `bytes` in `charset` to UTF-8 (iconv by name on
// POSIX, MultiByteToWideChar by code page on Windows). Returns nullopt when
// the system cannot decode it. Bytes that form no character become U+FFFD.
std::optional<std::string> charset_to_utf8(std::string_view bytes,
                                           const Charset& charset);

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
//   valid_utf8("a\xff") == "a\xEF\xBF\xBD"
std::string valid_utf8(std::string_view bytes);

// ---- HTML -------------------------------------------------------------------

struct HtmlDocFree {
  void operator()(_xmlDoc* doc) const;
};
using HtmlDocument = std::unique_ptr<_xmlDoc, HtmlDocFree>;

// Parses UTF-8 text as HTML, tolerating malformed markup; the encoding is
// fixed to UTF-8 whatever the page declares. No text node or nesting
// depth is cut short, and libxml2 prints nothing. Never null; throws
// std::runtime_error("网页过大，无法解析") when memory runs out.
HtmlDocument parse_html(std::string_view utf8);

// The XPath of a selector of the forms the site table uses: type, ".class"
// (one whitespace-separated word of @class, case-sensitive), "#id", the
// child combinator ">", and a trailing "::text" (own text nodes).
// Throws std::invalid_argument for any other form.
//
//   css_to_xpath("article")   == "/descendant::article"
//   css_to_xpath(".title")    ==
//     "/descendant::*[contains(@class, 'title') and "
//     "contains(concat(' ', normalize-space(@class), ' '), ' title ')]"
//   css_to_xpath("#cb_post_title_url > span::text")
//          == "/descendant::*[@id='cb_post_title_url']/span/text()"
std::string css_to_xpath(std::string_view css);

// The first own text node (document order) of the elements `css` selects,
// unchanged; nullopt when there is none. `css` has no "::text". The
// selection is a walk of the tree that stops at the first hit, with the
// results of the XPath form.
std::optional<std::string> first_text(const HtmlDocument& doc,
                                      std::string_view css);

// The first element `css` selects, serialised as HTML with formatting off
// (start tag, content, end tag; void elements as their start tag alone;
// non-ASCII as itself); nullopt when there is none.
std::optional<std::string> first_html(const HtmlDocument& doc,
                                      std::string_view css);

// The text a reader sees in the first element `css` selects, for a body
// the converter keeps nothing of; nullopt when there is none, "" when it
// shows no text. Text in document order; each <br> ends a line; a blank
// line before and after each block (div, p, h1-h6, li, tr, pre,
// blockquote, ul, ol, table, hr and the other HTML blocks); the cells of
// a row share its line, a blank between them; outside <pre>, runs of
// ASCII white space become one blank, and none stays at either end of a
// line; <pre> lines are kept as they are, blank ones too; script, style,
// template and noscript are left out. Outside <pre> a line of white space
// alone (U+00A0 and U+3000 too) is blank, and runs of blank lines become
// one; no blank line at the start or end; every line ends with "\n".
//
//   <div>第一段。<br><br><b>小标题</b><br>第二段，<a href="u">链接</a>。
//   <p> a   b </p><pre>x  y
//     z</pre><script>f()</script></div>
//     -> "第一段。\n\n小标题\n第二段，链接。\n\na b\n\nx  y\n  z\n"
std::optional<std::string> first_plain_text(const HtmlDocument& doc,
                                            std::string_view css);

// `text` as it may stand in a one-line message (an address from the
// clipboard can hold line breaks and be long): control characters become
// blanks, and past 200 bytes it is cut at a character boundary and "…"
// added. one_line("a\nb") == "a b"
std::string one_line(std::string_view text);

// ---- Files and processes -------------------------------------------------------

// The platform's line break written for each "\n" of the output file:
// "\r\n" on Windows, "\n" elsewhere.
std::string_view line_break();

// A path from UTF-8 text (wide on Windows, never through a code page).
std::filesystem::path utf8_path(std::string_view utf8);

// Why `name` (a file name without folder) cannot be used on this
// platform, in one Chinese line; empty when it can. On Windows: reserved
// device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case, with or
// without extension).
std::string file_name_problem(std::string_view name);

// Whether `name` (a file name without folder) is one that Windows keeps
// for a device: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (also with the
// superscript digits ¹²³), in any letter case, alone or before an
// extension. Windows opens the device, not a file, for such a name. Plain
// logic, so it holds on every platform.
//
//   windows_reserved_name("nul.md") == true
//   windows_reserved_name("Com1.tar.gz") == true
//   windows_reserved_name("CONSOLE.md") == false
bool windows_reserved_name(std::string_view name);

// The Chinese phrase for an error code of the system (errno on POSIX,
// GetLastError() on Windows), such as the `code` of a failed
// write_file_atomically: the text of the cause's kind where the code maps
// to one, else the system's own text.
//   write_error_text(ENOSPC) == failure_text(Failure::DISK_FULL)
//   write_error_text(ERROR_DISK_FULL) == failure_text(Failure::DISK_FULL)  (Windows)
std::string write_error_text(int code);

// Starts the system file browser on `folder` without waiting for it and
// without a shell (explorer on Windows, xdg-open on Linux, open on macOS).
// Returns an empty text, or one Chinese line saying why it failed.
std::string open_file_browser(const std::filesystem::path& folder);

// ---- Writing files -----------------------------------------------------------
// Built as the library adapters_files, which needs nothing beyond the C++
// library and the system, so that the converter's command line links it
// alone.

// A file name of at most 255 bytes of UTF-8 moves unchanged between
// Windows, Linux, macOS, zip archives and git; Explorer and most Windows
// editors take paths of at most 259 UTF-16 units.
inline constexpr std::size_t NAME_MAX_BYTES = 255;
inline constexpr std::size_t WINDOWS_PATH_MAX_UNITS = 259;

// The name of a file `stem` + `extension`, the stem cut at a character
// boundary to its longest prefix for which the name takes at most
// NAME_MAX_BYTES bytes and, when `folder_units` is given (the length of
// the folder's absolute path in UTF-16 units, without a closing "\"), the
// path folder + "\" + name at most WINDOWS_PATH_MAX_UNITS units. Throws
// std::runtime_error naming the folder's length when the folder leaves no
// room for the extension and one character. Plain logic, so that it is
// tested on every platform.
//
//   fitted_file_name(200 × "字", ".md")      == 84 × "字" + ".md" (255 bytes)
//   fitted_file_name(100 × "a", ".md", 30)   == 100 × "a" + ".md"
//   fitted_file_name(100 × "a", ".md", 200)  == 55 × "a" + ".md"  (259 units)
//   fitted_file_name("a", ".md", 255)        throws FOLDER_PATH_TOO_LONG, "255"
std::string fitted_file_name(std::string_view stem, std::string_view extension,
                             std::optional<std::size_t> folder_units = std::nullopt);

// fitted_file_name for a file in `folder` on this system: the folder's
// length counts on Windows only.
std::string file_name_in(const std::filesystem::path& folder, std::string_view stem,
                         std::string_view extension);

enum class WriteFailure { NONE, READ_ONLY, NAME_TOO_LONG, SYSTEM };

struct WriteResult {
  WriteFailure failure = WriteFailure::NONE;
  int code = 0;  // errno on POSIX, GetLastError() on Windows; 0 when none
};

// Writes `bytes` to `target` in one step: into a temporary file of the
// target's folder with a short unpredictable name, created exclusively
// and never through a symbolic link, written (and on Windows, whose file
// systems do not order data before a rename, flushed to disk), then
// renamed over the target. An existing target is replaced whole or left as it was; of
// two writers of one target at once, both succeed and the target ends as
// one of the two. The temporary file is removed on failure and when the
// process is interrupted meanwhile (Ctrl-C, SIGTERM, closing the console).
// A target the user may not write (read-only mode bits for this user on
// POSIX, the read-only attribute on Windows) is refused and left as it is.
// The file system refusing the name as too long is NAME_TOO_LONG.
//
//   WriteResult r = write_file_atomically(folder / name, "text");
//   if (r.failure == WriteFailure::READ_ONLY) say(name + " is read-only");
//   else if (r.failure != WriteFailure::NONE) say(system_error_text(r.code));
WriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// ".~" + 10 random letters and digits (about 52 bits from the system's
// random source) + `suffix`: the names of write_file_atomically's
// temporary files, short so that they fit wherever the target's name
// fits, and plainly temporary should one ever stay.
//
//   temp_file_name(".tmp")  // e.g. ".~k3x9q0b7zd.tmp"
std::string temp_file_name(std::string_view suffix);

// The system's own English text for the `code` of a WriteResult, one line.
//   system_error_text(ENOSPC) == "No space left on device"   (POSIX)
std::string system_error_text(int code);

enum class NameCheck { TAKEN, TOO_LONG, FAILED };

// Whether the file system holding `folder` takes `name` (a file name, no
// folder): a file of that name is made in a private new folder inside
// `folder` and removed again, so no file of the user's is touched. `code`
// is set as in WriteResult when FAILED.
//   check_file_name(".", "a.md", code) == NameCheck::TAKEN
NameCheck check_file_name(const std::filesystem::path& folder,
                          const std::filesystem::path& name, int& code);

// ---- Whole inputs and standard output ---------------------------------------------
// Also in adapters_files: the converter's command line reads and writes
// through these.

enum class ReadFailure { NONE, DIRECTORY, NOT_FILE_OR_PIPE, TOO_LARGE, SYSTEM };

// All the bytes of one input. `bytes` stays valid while `keep` lives.
struct WholeInput {
  std::string_view bytes;
  std::shared_ptr<const void> keep;
  ReadFailure failure = ReadFailure::NONE;
  int code = 0;  // the C library's errno, when SYSTEM or TOO_LARGE
};

// Reads the file at `path`, or standard input when `path` is empty, whole
// into one buffer: a regular file in one read, anything else by doubling.
// Anything but a regular file or a pipe (a directory, a device) is refused
// before a byte of it is read. Standard input may also be a terminal or the
// null device: someone typing HTML ends it with the end-of-file key, and a
// script may hand over nothing.
//
//   WholeInput in = read_whole_input("a.html");
//   if (in.failure == ReadFailure::DIRECTORY) say("a.html is a directory");
//   else if (in.failure == ReadFailure::NONE) convert(in.bytes);
WholeInput read_whole_input(const std::filesystem::path& path);

// Writes all of `bytes` to standard output as they are (no CR is added
// before each LF on Windows). False when the output takes them not all.
bool write_standard_output(std::string_view bytes);

// Gets the C library's allocator ready for one conversion of `input_size`
// bytes in a fresh process. There each page of working memory costs a
// fault when first touched, which over a large conversion adds up to
// about as long as converting; with glibc on Linux the heap is grown at
// once by what a conversion uses and backed by 2 MiB pages. Elsewhere it
// does nothing.
void prepare_heap(std::size_t input_size);

}  // namespace adapters

#endif  // ADAPTERS_ADAPTERS_H_
