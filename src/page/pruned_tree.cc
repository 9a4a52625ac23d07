// The parser is libxml2's own whole-document one (htmlParseDocument, as
// htmlReadMemory runs it), on a thread of its own (parse_thread.h) that
// reads the decoded text through an input callback as the download hands
// it over (text_queue.h). libxml2's push parser would need no thread, but
// it is a second implementation of HTML parsing, and it builds other
// trees on some markup: an end tag right at the start of a script's
// content, a DOCTYPE amid the page. Fed through a callback that fills
// every read it is asked for, the whole-document parser meets the same
// text the same way as a whole text handed to it through the same
// callbacks (tests/fixtures/whole_page).
// Not quite as from memory: there libxml2's buffer is sized to the text
// and moves when it grows, and a name of over 100 characters loses its
// first hundred.
//
// The tree is built by libxml2's SAX2 handlers; the handlers here wrap
// them, note the title's text node and the body element when the parser
// makes them (a selector looks only at an element, its attributes and
// its ancestors, all there at that moment), and free the nodes nothing
// will read again. What may be freed is bounded by what the parser
// itself looks back at. Children are only ever added at the end of the
// open element (or, with none open, of the document's first child), and
// text runs into the last child when that is text, so the last child
// stays. The parser's test of white space (areBlanks) looks at the open
// element's last child that is not a comment; with the options used here
// its answer changes nothing in the tree, but that child stays too, so
// that the parser never looks at a tree other than its own. Everything
// else among the open element's children that is neither the body, the
// title's text node nor one of their ancestors goes as soon as a new
// child comes after it. Inside the body the same children go, in order,
// when the body is to be handed over: each is first written out as
// append_html would write it (an element's text depends only on its
// subtree and its parent's name), counted and its plain text noted, after
// the start tags of the elements it lies in; the end tags come as those
// close. So a body of millions of elements never stands whole as a tree,
// and by its end tag only what is left of it is still to be written.

#include "page/pruned_tree.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>
#include <libxml/tree.h>

#include "errors/failure.h"
#include "page/heap.h"
#include "page/html_quiet.h"
#include "page/html_select.h"
#include "page/html_serialise.h"
#include "page/plain_text.h"

namespace page {

using errors::Failure;
using errors::failure_error;

struct PrunedTree {
  Selector title_selector;
  Selector body_selector;
  BodyHandler on_body;          // told once the body is whole
  xmlDocPtr doc = nullptr;
  xmlNodePtr body = nullptr;    // the first element the body selector selects
  xmlNodePtr title = nullptr;   // the title's text node, once the parser made it
  // Its text, kept when the node is freed with a part of the body done.
  std::optional<std::string> title_text;
  // With a handler, the body as the parse frees it: its HTML so far, its
  // visible count and plain text so far; reset once handed over.
  std::string body_html;
  HtmlWriterPtr writer;
  PlainTextStreamPtr body_text;
  bool out_of_memory = false;
  std::exception_ptr error;
};

namespace {

// The page is UTF-8 by the time it gets here (HTML_PARSE_IGNORE_ENC keeps
// a <meta charset> from switching the decoder), and no text
// node or nesting depth is cut short.
constexpr int PARSE_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

// Text the parser has read and gone past, up to this much, stays in its
// input buffer; past it, it goes.
constexpr std::ptrdiff_t READ_TEXT_KEPT = 256 * 1024;

// The marks of the nodes that stay, in the _private that libxml2 leaves
// to its user: the ancestors of the body and of the title's text node,
// and that node itself, KEPT; the body and the elements in it, IN_BODY,
// with flags.
char KEPT;
char IN_BODY[4];
constexpr unsigned STARTED = 1;      // its start tag and first children are written
constexpr unsigned HOLDS_TITLE = 2;  // the title's text node lies in it

bool in_body(const xmlNode* node) {
  const auto* mark = static_cast<const char*>(node->_private);
  return std::greater_equal<const char*>()(mark, IN_BODY) &&
         std::less<const char*>()(mark, IN_BODY + 4);
}

bool has_flag(const xmlNode* node, unsigned flag) {
  return in_body(node) && ((static_cast<const char*>(node->_private) - IN_BODY) & flag) != 0;
}

void set_flag(xmlNode* node, unsigned flag) {
  node->_private = IN_BODY + ((static_cast<const char*>(node->_private) - IN_BODY) | flag);
}

bool is_kept(const xmlNode* node) { return node->_private == &KEPT || in_body(node); }

void keep_with_ancestors(xmlNodePtr node) {
  for (; node != nullptr && node->type != XML_HTML_DOCUMENT_NODE &&
         node->type != XML_DOCUMENT_NODE;
       node = node->parent) {
    if (in_body(node)) {
      set_flag(node, HOLDS_TITLE);
    } else {
      node->_private = &KEPT;
    }
  }
}

// The parse the handlers below serve: the one running on this thread.
thread_local PrunedTree* current = nullptr;

xmlNodePtr open_element(void* ctx) { return static_cast<htmlParserCtxtPtr>(ctx)->node; }

// Frees a node of the body that is done with, its text kept first when
// it is or holds the title's text node.
void free_in_body(xmlNodePtr node) {
  if (current->title != nullptr && !current->title_text &&
      (node == current->title || has_flag(node, HOLDS_TITLE))) {
    const xmlChar* text = current->title->content;
    current->title_text = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

// Writes the start tags of `element` and of its ancestors in the body not
// yet started, outermost first; false when one cannot be written apart
// (it and what lies in it are then written whole once done).
bool start_element(xmlNodePtr element) {
  std::vector<xmlNodePtr> chain;
  for (xmlNodePtr node = element; !has_flag(node, STARTED); node = node->parent) {
    chain.push_back(node);
    if (node == current->body) break;
  }
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    if (!write_start_tag(*current->writer, *node)) return false;
    set_flag(*node, STARTED);
    plain_text_open(*current->body_text, *node);
  }
  return true;
}

// A node of the body done with: written, counted and its text noted.
void write_done(xmlNodePtr node) {
  write_node(*current->writer, node);
  plain_text_add(*current->body_text, node);
}

// The rest of a started element that is closed: its children left (the
// first may be started too, and so on down) and its end tag.
void finish_started(xmlNodePtr element) {
  xmlNodePtr node = element;
  while (node->children != nullptr && has_flag(node->children, STARTED)) node = node->children;
  xmlNodePtr rest = node->children;
  for (;;) {
    for (; rest != nullptr; rest = rest->next) write_done(rest);
    write_end_tag(*current->writer, node);
    plain_text_close(*current->body_text, node);
    if (node == element) return;
    rest = node->next;
    node = node->parent;
  }
}

// The children of `parent`, in the body, the parser is done with: those
// before the last and the last that is not a comment. They are written
// out in order, so only those before both go.
void write_done_children(xmlNodePtr parent) {
  const xmlNodePtr last = parent->last;
  xmlNodePtr not_comment = last;
  while (not_comment != nullptr && not_comment->type == XML_COMMENT_NODE) {
    not_comment = not_comment->prev;
  }
  xmlNodePtr node = parent->children;
  if (node == nullptr || node == last || node == not_comment || !start_element(parent)) return;
  while (node != last && node != not_comment) {
    const xmlNodePtr next = node->next;
    if (has_flag(node, STARTED)) {
      finish_started(node);
    } else {
      write_done(node);
    }
    free_in_body(node);
    node = next;
  }
}

// Frees the children of `parent` the parse can do without, now that a new
// last child came: all but the kept ones, the last, and the last that is
// not a comment. Freed each time a child comes, they never pile up, so
// the walk is short. In the body they are first written out, when the
// body is to be handed over; otherwise nothing there goes.
void prune(xmlNodePtr parent) {
  if (parent->type != XML_ELEMENT_NODE) return;
  if (in_body(parent)) {
    if (current->writer) write_done_children(parent);
    return;
  }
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

// Stops the parse from inside a handler, which must not throw through
// libxml2's C frames.
void stop(void* ctx) {
  current->error = std::current_exception();
  xmlStopParser(static_cast<htmlParserCtxtPtr>(ctx));
}

// After a handler that may have added a child to `parent` (the element
// open before it ran): whether it did, and then the title and the pruning.
void after_adding(xmlNodePtr parent, xmlNodePtr last_before) {
  if (parent == nullptr || parent->last == last_before || parent->last == nullptr) return;
  const xmlNodePtr added = parent->last;
  // The first text node of a selected element the parser makes is the
  // first in document order, as first_text walks: nodes come in that order.
  if (current->title == nullptr &&
      (added->type == XML_TEXT_NODE || added->type == XML_CDATA_SECTION_NODE) &&
      matches(parent, current->title_selector)) {
    current->title = added;
    keep_with_ancestors(added);
  }
  prune(parent);
}

// A new element goes into the open element or, when none is open, into
// the document's first child, closed as that may be.
void on_start_element(void* ctx, const xmlChar* name, const xmlChar** atts) {
  // libxml2 2.9's HTML parser never drops the text it has read from its
  // input buffer, so the whole page would gather there; between tags it
  // holds no pointer into that text, and the buffer can shrink.
  const xmlParserInputPtr input = static_cast<htmlParserCtxtPtr>(ctx)->input;
  if (input != nullptr && input->buf != nullptr && input->cur - input->base > READ_TEXT_KEPT) {
    xmlParserInputShrink(input);
  }
  const xmlNodePtr open_before = open_element(ctx);
  xmlSAX2StartElement(ctx, name, atts);
  const xmlNodePtr element = open_element(ctx);
  if (element == nullptr || element == open_before) return;  // out of memory
  try {
    const xmlNodePtr parent = element->parent;
    if (parent != nullptr && in_body(parent)) {
      element->_private = IN_BODY;
    } else if (current->body == nullptr && matches(element, current->body_selector)) {
      current->body = element;
      keep_with_ancestors(element);
      element->_private = IN_BODY;
      if (current->on_body) {
        current->writer = start_html(static_cast<htmlParserCtxtPtr>(ctx)->myDoc,
                                     current->body_html);
        current->body_text = start_plain_text(true);
      }
    }
    if (parent != nullptr) prune(parent);
  } catch (...) {
    stop(ctx);
  }
}

// The body is whole once the parser closes it: nothing is added to a
// closed element, and what comes later only goes after it, unless the
// body is the document's first child, which takes what comes once
// nothing is open (see on_end_element). Its text is then what first_html
// gives on the finished document: the parts written as they were done,
// and the rest. Its content goes before the handler runs, which then has
// the body's memory to itself; the element stays, as the parser may
// still look at it as the last child of its parent.
void body_ended() {
  if (!current->on_body || !current->writer) return;
  const xmlNodePtr body = current->body;
  ParsedBody handed;
  try {
    if (has_flag(body, STARTED)) {
      finish_started(body);
    } else {
      write_done(body);
    }
    handed.html = std::move(current->body_html);
    handed.visible = plain_text_visible(*current->body_text);
  } catch (const std::bad_alloc&) {
    throw failure_error(Failure::PAGE_TOO_LARGE);
  }
  current->writer.reset();
  handed.plain_text = std::move(current->body_text);
  while (body->children != nullptr) free_in_body(body->children);
  current->on_body(std::move(handed));
}

void on_end_element(void* ctx, const xmlChar* name) {
  const xmlNodePtr open_before = open_element(ctx);
  xmlSAX2EndElement(ctx, name);
  if (open_before == nullptr || open_before != current->body || open_element(ctx) == open_before) {
    return;
  }
  // With nothing open, libxml2 adds a new element to the document's first
  // child, closed as it is: text after "</html>" lands in the root. Such a
  // body is whole only at the page's end (end_unclosed_body).
  if (open_before == static_cast<htmlParserCtxtPtr>(ctx)->myDoc->children) return;
  try {
    body_ended();
  } catch (...) {
    stop(ctx);
  }
}

// The handlers that add a leaf to the open element, wrapped alike.
template <typename Add>
void adding(void* ctx, Add add) {
  const xmlNodePtr parent = open_element(ctx);
  const xmlNodePtr last_before = parent != nullptr ? parent->last : nullptr;
  add();
  try {
    after_adding(parent, last_before);
  } catch (...) {
    stop(ctx);
  }
}

void on_characters(void* ctx, const xmlChar* text, int length) {
  adding(ctx, [&] { xmlSAX2Characters(ctx, text, length); });
}

void on_cdata(void* ctx, const xmlChar* text, int length) {
  adding(ctx, [&] { xmlSAX2CDataBlock(ctx, text, length); });
}

void on_comment(void* ctx, const xmlChar* text) {
  adding(ctx, [&] { xmlSAX2Comment(ctx, text); });
}

void on_processing_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  adding(ctx, [&] { xmlSAX2ProcessingInstruction(ctx, target, data); });
}

// A parse that stops short (a NUL byte in a tag ends libxml2's) closes
// none of the open elements: a body among them is whole all the same, as
// much of it as the page holds, and is handed over at the end, so that
// whoever reads the body reads it from the handler alone. A parse that
// failed has no reader left.
void end_unclosed_body(PrunedTree& tree) {
  if (tree.body == nullptr || tree.doc == nullptr || tree.error || tree.out_of_memory) return;
  try {
    body_ended();
  } catch (...) {
    tree.error = std::current_exception();
  }
}

int close_text(void*) { return 0; }

// libxml2's allocator, the C library's, through functions of this
// program's. A shared libxml2 frees its globals (its locks, its
// dictionaries' lock) as the program exits, but only while its allocator
// is the C library's own: a parse left to its thread (see PageParse) may
// still be running then, and would use them freed.
void free_memory(void* block) { std::free(block); }
void* allocate_memory(std::size_t size) { return std::malloc(size); }
void* reallocate_memory(void* block, std::size_t size) { return std::realloc(block, size); }
char* copy_string(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  void* copy = std::malloc(size);
  return copy != nullptr ? static_cast<char*>(std::memcpy(copy, text, size)) : nullptr;
}

void keep_globals_at_exit() {
  xmlMemSetup(free_memory, allocate_memory, reallocate_memory, copy_string);
}

}  // namespace

void PrunedTreeFree::operator()(PrunedTree* tree) const {
  if (tree == nullptr) return;
  if (tree->doc != nullptr) xmlFreeDoc(tree->doc);
  delete tree;
}

PrunedTreePtr start_tree(std::string_view title_css, std::string_view body_css,
                         BodyHandler on_body) {
  PrunedTreePtr tree(new PrunedTree);
  tree->title_selector = parse_selector(title_css);
  tree->body_selector = parse_selector(body_css);
  tree->on_body = std::move(on_body);
  // libxml2 sets up its shared tables on first use, which two threads
  // must not do at once; the heap is set for the pruning's frees once too.
  static const bool ready = (xmlInitParser(), keep_globals_at_exit(), tune_heap(), true);
  (void)ready;
  return tree;
}

void parse_into(PrunedTree& tree, int (*read)(void* context, char* buffer, int length),
                void* context) {
  current = &tree;
  quietly(tree.out_of_memory, [&] {
    const htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    if (ctxt == nullptr) {
      tree.out_of_memory = true;
      return;
    }
    htmlSAXHandler& sax = *ctxt->sax;
    sax.startElement = on_start_element;
    sax.endElement = on_end_element;
    sax.characters = on_characters;
    sax.cdataBlock = on_cdata;
    sax.comment = on_comment;
    sax.processingInstruction = on_processing_instruction;
    tree.doc = htmlCtxtReadIO(ctxt, read, close_text, context, nullptr, "UTF-8", PARSE_OPTIONS);
    if (ctxt->errNo == XML_ERR_NO_MEMORY) tree.out_of_memory = true;
    end_unclosed_body(tree);
    htmlFreeParserCtxt(ctxt);
  });
  current = nullptr;
}

void throw_failure(const PrunedTree& tree) {
  if (tree.error) std::rethrow_exception(tree.error);
  if (tree.out_of_memory) throw failure_error(Failure::PAGE_TOO_LARGE);
}

CapturedPage take_page(PrunedTree& tree) {
  throw_failure(tree);
  CapturedPage captured;
  captured.doc.reset(tree.doc);
  tree.doc = nullptr;
  // An empty or hopeless page still gives a document, so that the
  // selectors simply find nothing.
  if (!captured.doc) captured.doc.reset(htmlNewDocNoDtD(nullptr, nullptr));
  if (!captured.doc) throw std::bad_alloc();
  // The node the parser made first in a selected element: first_text's.
  if (tree.title_text) {
    captured.title = std::move(tree.title_text);
  } else if (tree.title != nullptr && tree.title->content != nullptr) {
    captured.title = reinterpret_cast<const char*>(tree.title->content);
  }
  return captured;
}

}  // namespace page
