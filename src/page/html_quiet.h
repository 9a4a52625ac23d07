// Header only.
// libxml2's messages while a page is parsed or written: none reaches the
// console, and running out of memory is noted, so that it fails the page
// instead of leaving a silently cut tree. Shared by the parse of a page as
// it arrives (page_stream.cc) and the tests' whole-page parse
// (tests/fixtures/whole_page.cc).
//
//   bool out_of_memory = false;
//   xmlDocPtr doc = quietly(out_of_memory, [&] { return htmlReadMemory(...); });
//   if (out_of_memory) throw failure_error(Failure::PAGE_TOO_LARGE);

#ifndef PAGE_HTML_QUIET_H_
#define PAGE_HTML_QUIET_H_

#include <type_traits>

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

namespace page {

inline void note_error(void* context, xmlErrorPtr error) {
  if (error != nullptr && error->code == XML_ERR_NO_MEMORY) {
    *static_cast<bool*>(context) = true;
  }
}

inline void drop_message(void*, const char*, ...) {}

// libxml2 keeps its error handlers per thread; ours are set only while
// `work` runs, and the caller's are back afterwards, thrown or not.
template <typename Work>
auto quietly(bool& out_of_memory, Work work) -> decltype(work()) {
  const xmlStructuredErrorFunc old_structured = xmlStructuredError;
  void* const old_structured_context = xmlStructuredErrorContext;
  const xmlGenericErrorFunc old_generic = xmlGenericError;
  void* const old_generic_context = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(&out_of_memory, note_error);
  xmlSetGenericErrorFunc(nullptr, drop_message);
  const auto restore = [&] {
    xmlSetStructuredErrorFunc(old_structured_context, old_structured);
    xmlSetGenericErrorFunc(old_generic_context, old_generic);
  };
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      restore();
    } else {
      auto result = work();
      restore();
      return result;
    }
  } catch (...) {
    restore();
    throw;
  }
}

}  // namespace page

#endif  // PAGE_HTML_QUIET_H_
