// Writes the tool's own tables as JSON to the file named, for the tests in
// Python (tests/fixtures/tool_tables.py reads it): the User-Agent, the
// console texts, the failure kinds with their texts, the words and units
// that fill their blanks, and the site rows. The tests compare with the
// words the program itself holds, so a rewording, a new failure kind or
// a new site is made in the program's tables alone.
//
//   tool_texts OUT.json
//     {"user_agent": "Mozilla/5.0 …",
//      "console": {"NOTICE": "…", "PROMPT": "按任意键继续 ", …},
//      "failures": {"NONE": "", …, "CANNOT_CONNECT": "无法连接服务器：{} 端口 {}", …},
//      "sites": [{"marker": "csdn.net/", "head": ".title-article", "body": "article"}, …], …}
//
// A failure's text is given with its blanks ("{}"), as failure.cc writes it.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "zemblo/loop.h"
#include "zemblo/sites.h"
#include "zemblo/texts.h"

namespace {

using errors::Failure;

struct KindName {
  Failure kind;
  std::string_view name;
};

#define KIND(name) {Failure::name, #name}
// Every kind in the order of the enum (checked below), so that a kind
// added there stops the build here until it is named.
constexpr KindName KINDS[] = {
    KIND(NONE), KIND(CLIPBOARD_NO_PROGRAM), KIND(CLIPBOARD_NO_DESKTOP),
    KIND(CLIPBOARD_NOT_FOUND), KIND(CLIPBOARD_NOT_STARTED), KIND(CLIPBOARD_TIMED_OUT),
    KIND(CLIPBOARD_PROGRAM_FAILED), KIND(CLIPBOARD_PROGRAM_KILLED), KIND(CLIPBOARD_TOO_LARGE),
    KIND(CLIPBOARD_BUSY), KIND(CLIPBOARD_SYSTEM), KIND(NETWORK_INIT), KIND(NETWORK_SETUP),
    KIND(CA_FILE_UNREADABLE), KIND(ADDRESS_INVALID), KIND(ADDRESS_UNSUPPORTED),
    KIND(REDIRECT_UNSUPPORTED), KIND(REDIRECT_INVALID), KIND(TOO_MANY_REDIRECTS),
    KIND(NAME_NOT_RESOLVED), KIND(PROXY_NOT_RESOLVED), KIND(CANNOT_CONNECT),
    KIND(CONNECT_TIMEOUT), KIND(IDLE_TIMEOUT), KIND(DEADLINE_PASSED), KIND(INTERRUPTED),
    KIND(EMPTY_REPLY), KIND(UNRECOGNISED), KIND(HEADER_TOO_LARGE), KIND(INCOMPLETE),
    KIND(BODY_TOO_LARGE), KIND(DOWNLOAD_OUT_OF_MEMORY), KIND(CERTIFICATE_REFUSED),
    KIND(TLS_FAILED), KIND(DOWNLOAD_FAILED), KIND(CERTIFICATE_UNTRUSTED_ISSUER),
    KIND(CERTIFICATE_WRONG_HOST), KIND(CERTIFICATE_OUT_OF_DATE), KIND(CERTIFICATE_REVOKED),
    KIND(CERTIFICATE_INVALID), KIND(STATUS_NOT_OK), KIND(TITLE_NOT_FOUND),
    KIND(BODY_NOT_FOUND), KIND(NOT_CONVERTIBLE), KIND(PAGE_TOO_LARGE), KIND(MEMORY_EXHAUSTED),
    KIND(INPUT_IS_FOLDER), KIND(INPUT_NOT_FILE_OR_PIPE), KIND(INPUT_TOO_LARGE),
    KIND(INPUT_OVER_LIMIT), KIND(READ_FAILED), KIND(TARGET_READ_ONLY),
    KIND(TARGET_NOT_REGULAR), KIND(FILE_NAME_TOO_LONG), KIND(NO_NAME_TAKEN),
    KIND(WRITE_FAILED), KIND(NAME_RESERVED), KIND(NAME_DOTS), KIND(NAME_SLASH), KIND(NAME_NUL),
    KIND(BROWSER_MISSING), KIND(BROWSER_PACKAGE_MISSING), KIND(BROWSER_FAILED),
    KIND(BROWSER_NO_FOLDER), KIND(NO_PERMISSION), KIND(DISK_FULL), KIND(QUOTA_EXCEEDED),
    KIND(READ_ONLY_FILE_SYSTEM), KIND(FOLDER_IN_THE_WAY), KIND(NAME_TOO_LONG), KIND(NOT_FOUND),
    KIND(NOT_A_FOLDER), KIND(FILE_TOO_BIG), KIND(BUSY), KIND(IO_ERROR), KIND(UNKNOWN_ERROR),
    KIND(ERROR_CODE),
};
#undef KIND

constexpr bool kinds_in_enum_order() {
  for (std::size_t i = 0; i < std::size(KINDS); ++i) {
    if (KINDS[i].kind != static_cast<Failure>(i)) return false;
  }
  return KINDS[std::size(KINDS) - 1].kind == Failure::ERROR_CODE;
}
static_assert(kinds_in_enum_order(), "one row per kind, in the order of the enum");

struct Named {
  std::string_view name;
  std::string_view text;
};

const Named CONSOLE[] = {
    {"NOTICE", zemblo::NOTICE},
    {"NOTICE_CUT", zemblo::NOTICE_CUT},
    {"PROMPT", zemblo::PROMPT},
    {"DONE", zemblo::DONE},
    {"FAILED", zemblo::FAILED},
    {"PLAIN_TEXT", zemblo::PLAIN_TEXT},
    {"PROGRESS_LINE", zemblo::PROGRESS_LINE},
};

// A failure text with its blanks kept: each blank filled with a blank.
// No text has more than two.
std::string with_blanks(Failure kind) {
  return errors::failure_text(kind, {"{}", "{}", "{}", "{}"});
}

// The unit words live in failure.cc alone: each read off a number written
// in it ("1 字节" -> "字节").
std::string unit_of(const std::string& written) {
  return written.substr(written.find(' ') + 1);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Appends the member `"name": value` on a line of its own.
void add_member(std::string& json, std::string_view name, const std::string& value,
                bool last = false) {
  json += ' ';
  json += json_string(name);
  json += ": ";
  json += value;
  json += last ? "\n" : ",\n";
}

std::string tables() {
  constexpr std::size_t KIB = std::size_t{1} << 10;
  std::string json = "{\n";
  add_member(json, "user_agent", json_string(zemblo::USER_AGENT));
  add_member(json, "notice_shown", std::to_string(zemblo::NOTICE_SHOWN));
  json += "\"console\": {\n";
  for (const Named& text : CONSOLE) {
    add_member(json, text.name, json_string(text.text), &text == std::end(CONSOLE) - 1);
  }
  json += "},\n\"words\": {\n";
  add_member(json, "STANDARD_INPUT", json_string(errors::STANDARD_INPUT));
  add_member(json, "STANDARD_OUTPUT", json_string(errors::STANDARD_OUTPUT));
  add_member(json, "LIST_SEPARATOR", json_string(errors::LIST_SEPARATOR), true);
  json += "},\n\"units\": {\n";
  add_member(json, "BYTES", json_string(unit_of(errors::amount(1))));
  add_member(json, "KIB", json_string(unit_of(errors::amount(KIB, errors::Precision::ROUGH))));
  add_member(json, "MIB", json_string(unit_of(errors::amount(KIB * KIB))));
  add_member(json, "GIB", json_string(unit_of(errors::amount(KIB * KIB * KIB))));
  add_member(json, "SECONDS", json_string(unit_of(errors::duration(1000))));
  add_member(json, "MILLISECONDS", json_string(unit_of(errors::duration(1))), true);
  json += "},\n\"failures\": {\n";
  for (const KindName& kind : KINDS) {
    add_member(json, kind.name, json_string(with_blanks(kind.kind)),
               &kind == std::end(KINDS) - 1);
  }
  json += "},\n\"sites\": [\n";
  for (const zemblo::SiteRule& site : zemblo::SITE_RULES) {
    json += " {\"marker\": ";
    json += json_string(site.marker);
    json += ", \"head\": ";
    json += json_string(site.ccs_head);
    json += ", \"body\": ";
    json += json_string(site.css_text);
    json += &site == std::end(zemblo::SITE_RULES) - 1 ? "}\n" : "},\n";
  }
  json += "]\n}\n";
  return json;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tool_texts OUT.json\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << tables();
  out.close();
  if (!out) {
    std::fprintf(stderr, "tool_texts: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
