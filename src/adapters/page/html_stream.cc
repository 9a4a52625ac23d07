// The parse of a page as it arrives, keeping only the parts the capture
// reads. libxml2's push parser builds the tree with its own SAX2 handlers;
// the handlers here wrap them, note the title's text node and the body
// element when the parser makes them (a selector looks only at an
// element, its attributes and its ancestors, all there at that moment),
// and free the nodes nothing will read again.
//
// What may be freed is bounded by what the parser itself looks back at.
// Children are only ever added at the end of the open element, and text
// runs into the last child when that is text, so the last child stays.
// Whether white space opens an implied paragraph depends on the open
// element's last child that is not a comment, so that one stays too.
// Everything else among the open element's children that is neither the
// body, the title's text node nor one of their ancestors goes as soon as
// a new child comes after it; inside the body nothing goes.

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "adapters/page/charset.h"
#include "adapters/page/html_quiet.h"
#include "adapters/page/html_select.h"
#include "adapters/page/page_stream.h"
#include "adapters/system/failure.h"

namespace adapters {

struct PageParseState {
  BodyDecoder decoder;
  std::string title_css;
  Selector title_selector;
  Selector body_selector;
  htmlParserCtxtPtr ctxt = nullptr;
  std::string text;            // decoded, not yet handed to the parser
  xmlNodePtr title = nullptr;  // the first text node the title selector owns
  xmlNodePtr body = nullptr;   // the first element the body selector selects
  bool in_body = false;        // the parser is inside the body
  bool parsing = false;        // the parser has had some text
  bool out_of_memory = false;
};

namespace {

// As parse_html: the page is UTF-8 by the time it gets here, and no text
// node or nesting depth is cut short.
constexpr int PARSE_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

// The mark of a node that stays: the body, the title's text node and
// their ancestors. libxml2 leaves a node's _private to its user.
char KEPT;

bool is_kept(const xmlNode* node) { return node->_private == &KEPT; }

void keep_with_ancestors(xmlNodePtr node) {
  for (; node != nullptr && node->type != XML_HTML_DOCUMENT_NODE &&
         node->type != XML_DOCUMENT_NODE;
       node = node->parent) {
    node->_private = &KEPT;
  }
}

PageParseState& state_of(void* ctx) {
  return *static_cast<PageParseState*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

xmlNodePtr open_element(void* ctx) { return static_cast<htmlParserCtxtPtr>(ctx)->node; }

// Frees the children of `parent` the parse can do without, now that a new
// last child came: all but the kept ones, the last, and the last that is
// not a comment. Freed each time a child comes, they never pile up, so
// the walk is short.
void prune(const PageParseState& state, xmlNodePtr parent) {
  if (state.in_body) return;
  const xmlNodePtr last = parent->last;
  xmlNodePtr not_comment = last;
  while (not_comment != nullptr && not_comment->type == XML_COMMENT_NODE) {
    not_comment = not_comment->prev;
  }
  for (xmlNodePtr node = parent->children; node != nullptr && node != last;) {
    const xmlNodePtr next = node->next;
    if (node != not_comment && !is_kept(node)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
}

// After a handler that may have added a child to `parent` (the element
// open before it ran): whether it did, and then the title and the pruning.
void after_adding(PageParseState& state, xmlNodePtr parent, xmlNodePtr last_before) {
  if (parent == nullptr || parent->last == last_before || parent->last == nullptr) return;
  const xmlNodePtr added = parent->last;
  if (state.title == nullptr &&
      (added->type == XML_TEXT_NODE || added->type == XML_CDATA_SECTION_NODE) &&
      matches(parent, state.title_selector)) {
    state.title = added;
    keep_with_ancestors(added);
  }
  prune(state, parent);
}

void on_start_element(void* ctx, const xmlChar* name, const xmlChar** atts) {
  PageParseState& state = state_of(ctx);
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  xmlSAX2StartElement(ctx, name, atts);
  const xmlNodePtr element = open_element(ctx);
  if (element == nullptr || element == parent) return;  // out of memory
  after_adding(state, parent, last_before);
  if (state.body == nullptr && matches(element, state.body_selector)) {
    state.body = element;
    state.in_body = true;
    keep_with_ancestors(element);
  }
}

void on_end_element(void* ctx, const xmlChar* name) {
  PageParseState& state = state_of(ctx);
  if (state.body != nullptr && open_element(ctx) == state.body) state.in_body = false;
  xmlSAX2EndElement(ctx, name);
}

void on_characters(void* ctx, const xmlChar* text, int length) {
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  xmlSAX2Characters(ctx, text, length);
  after_adding(state_of(ctx), parent, last_before);
}

void on_cdata(void* ctx, const xmlChar* text, int length) {
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  xmlSAX2CDataBlock(ctx, text, length);
  after_adding(state_of(ctx), parent, last_before);
}

void on_comment(void* ctx, const xmlChar* text) {
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  xmlSAX2Comment(ctx, text);
  after_adding(state_of(ctx), parent, last_before);
}

void on_processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  xmlSAX2ProcessingInstruction(ctx, target, data);
  after_adding(state_of(ctx), parent, last_before);
}

// Hands `text` to the parser, in calls its int length can take.
void parse(PageParseState& state, std::string_view text, bool terminate) {
  state.parsing = true;
  quietly(state.out_of_memory, [&] {
    do {
      const std::size_t size = std::min<std::size_t>(text.size(), INT_MAX / 2);
      const bool last = size == text.size();
      htmlParseChunk(state.ctxt, text.data(), static_cast<int>(size), terminate && last);
      text.remove_prefix(size);
    } while (!text.empty());
  });
  if (state.out_of_memory || state.ctxt->errNo == XML_ERR_NO_MEMORY) {
    throw failure_error(Failure::PAGE_TOO_LARGE);
  }
}

// Hands the parser the decoded text up to its last "<": a tag, an end
// tag or a reference then never reaches it cut in two (libxml2's push
// parser decides some of them on what it has, not on what may follow).
void parse_decoded(PageParseState& state, std::string decoded) {
  if (state.text.empty()) {
    state.text = std::move(decoded);
  } else {
    state.text += decoded;
  }
  const std::size_t cut = state.text.rfind('<');
  if (cut == std::string::npos || cut == 0) return;
  parse(state, std::string_view(state.text).substr(0, cut), false);
  state.text.erase(0, cut);
}

}  // namespace

void PageParseStateFree::operator()(PageParseState* state) const {
  if (state == nullptr) return;
  if (state->ctxt != nullptr) {
    if (state->ctxt->myDoc != nullptr) xmlFreeDoc(state->ctxt->myDoc);
    state->ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(state->ctxt);
  }
  delete state;
}

PageParse start_page(std::string_view content_type, std::string_view title_css,
                     std::string_view body_css) {
  PageParse page{std::unique_ptr<PageParseState, PageParseStateFree>(new PageParseState)};
  PageParseState& state = *page.state;
  state.decoder = start_decoding(content_type);
  state.title_css = title_css;
  state.title_selector = parse_selector(title_css);
  state.body_selector = parse_selector(body_css);
  // libxml2 sets up its shared tables on first use, which two threads
  // must not do at once.
  static const bool ready = (xmlInitParser(), true);
  (void)ready;
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAX2InitHtmlDefaultSAXHandler(&sax);
  sax.startElement = on_start_element;
  sax.endElement = on_end_element;
  sax.characters = on_characters;
  sax.cdataBlock = on_cdata;
  sax.comment = on_comment;
  sax.processingInstruction = on_processing_instruction;
  state.ctxt = quietly(state.out_of_memory, [&] {
    return htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr,
                                    XML_CHAR_ENCODING_UTF8);
  });
  if (state.ctxt == nullptr) throw std::bad_alloc();
  state.ctxt->_private = &state;
  htmlCtxtUseOptions(state.ctxt, PARSE_OPTIONS);
  return page;
}

void feed_page(PageParse& page, std::string_view bytes) {
  PageParseState& state = *page.state;
  std::string decoded = decode_more(state.decoder, bytes);
  if (!decoded.empty()) parse_decoded(state, std::move(decoded));
}

CapturedPage finish_page(PageParse& page) {
  PageParseState& state = *page.state;
  state.text += decode_end(state.decoder);
  CapturedPage captured;
  if (state.text.empty() && !state.parsing) {
    // Nothing came: a page without text, as parse_html makes it.
    captured.doc.reset(htmlNewDocNoDtD(nullptr, nullptr));
  } else {
    parse(state, state.text, true);
    captured.doc.reset(state.ctxt->myDoc);
    state.ctxt->myDoc = nullptr;
    if (!captured.doc) captured.doc.reset(htmlNewDocNoDtD(nullptr, nullptr));
  }
  if (!captured.doc) throw std::bad_alloc();
  state.text.clear();
  captured.title = first_text(captured.doc, state.title_css);
  page.state.reset();
  return captured;
}

}  // namespace adapters
