// libxml2's own serialisation of a node, the reference the HTML serialiser
// is held to by its tests and its fuzz target.
//
//   libxml_html(doc, p)   // "<p class=\"x\">a<br>&amp;</p>"

#ifndef TESTS_ADAPTERS_LIBXML_REFERENCE_H_
#define TESTS_ADAPTERS_LIBXML_REFERENCE_H_

#include <cstdlib>
#include <string>

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

// `node` and its subtree as htmlNodeDumpFormatOutput writes them, formatting
// off, into a buffer without encoder.
inline std::string libxml_html(xmlDocPtr doc, xmlNodePtr node) {
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  if (out == nullptr) std::abort();
  htmlNodeDumpFormatOutput(out, doc, node, "UTF-8", 0);
  xmlOutputBufferFlush(out);
  std::string html(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                   xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  return html;
}

#endif  // TESTS_ADAPTERS_LIBXML_REFERENCE_H_
