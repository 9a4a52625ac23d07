// The parse of a page as it arrives, keeping only the parts the capture
// reads.
//
// The parser is libxml2's own whole-document one (htmlParseDocument, as
// htmlReadMemory runs it), on a thread of its own that reads the decoded
// text through an input callback as the download hands it over. libxml2's
// push parser would need no thread, but it is a second implementation of
// HTML parsing, and it builds other trees on some markup: an end tag
// right at the start of a script's content, a DOCTYPE amid the page. Fed
// through a callback that fills every read it is asked for, the
// whole-document parser meets the same text the same way as a whole text
// handed to it through the same callbacks (tests/fixtures/whole_page).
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

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>
#include <libxml/tree.h>

#include "page/charset.h"
#include "page/heap.h"
#include "page/html_quiet.h"
#include "page/html_select.h"
#include "page/plain_text.h"
#include "page/html_serialise.h"
#include "page/page_stream.h"
#include "errors/failure.h"

namespace page {

using errors::Failure;
using errors::failure_error;

namespace {
struct Worker;
}  // namespace

struct PageParseState {
  BodyDecoder decoder;
  Selector title_selector;
  Selector body_selector;

  // Between the caller and the parser's thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;          // decoded, not yet read by the parser
  std::size_t read_at = 0;   // how much of `text` the parser has read
  std::size_t wanted = 0;    // how much the waiting parser waits for
  bool ended = false;        // no more text will come
  bool abandoned = false;    // the caller gave up: the parse stops
  bool done = false;         // the parser's thread is finished
  bool started = false;       // a thread runs or ran the parser
  bool handing = false;      // the body handler is under way
  bool orphaned = false;     // the caller is gone: the parser's thread frees this
  ParseClock::time_point deadline = ParseClock::time_point::max();
  Worker* worker = nullptr;  // the kept thread running the parse, if it does

  // The parser's thread's own, until it is done.
  htmlParserCtxtPtr ctxt = nullptr;
  xmlDocPtr doc = nullptr;
  xmlNodePtr body = nullptr;  // the first element the body selector selects
  BodyHandler on_body;        // told once the body is whole
  xmlNodePtr title = nullptr;  // the title's text node, once the parser made it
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

// Decoded text waiting for the parser past this much holds the download
// back: the page never has to stand whole in memory. A download faster
// than the parse (a near server) keeps the queue full; more would only
// add to a capture's memory, never to its speed.
constexpr std::size_t QUEUED_TEXT = 256 << 10;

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
thread_local PageParseState* current = nullptr;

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

// What the document keeps of a body handed over, whose content was
// freed as the parse went, for a handler that wants it: its text, as
// first_plain_text reads it, in a <pre> whose lines they keep as they are.
void keep_text(xmlDocPtr doc, xmlNodePtr body, const std::string& text) {
  const xmlNodePtr pre = xmlNewDocNode(doc, nullptr, BAD_CAST "pre", nullptr);
  const xmlNodePtr node = xmlNewDocText(doc, BAD_CAST text.c_str());
  if (pre == nullptr || node == nullptr) {
    xmlFreeNode(pre);
    xmlFreeNode(node);
    throw std::bad_alloc();
  }
  xmlAddChild(pre, node);
  xmlAddChild(body, pre);
}

// Calls the body handler unless the caller has given up: the handler
// works on its caller's data, so a caller that gives up waits for one
// under way and none starts after. Returns the handler's answer (true,
// keep the body, when it did not run).
bool hand_over(PageParseState& state, std::string html, std::size_t visible) {
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.abandoned) return true;
    state.handing = true;
  }
  const auto done = [&state] {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.handing = false;
    state.changed.notify_all();
  };
  bool keep = true;
  try {
    keep = state.on_body(std::move(html), visible);
  } catch (...) {
    done();
    throw;
  }
  done();
  return keep;
}

// The body is whole once the parser closes it: nothing is added to a
// closed element, and what comes later only goes after it, unless the
// body is the document's first child, which takes what comes once
// nothing is open (see on_end_element). Its text is
// then what first_html gives on the finished document: the parts written
// as they were done, and the rest.
void body_ended(xmlDocPtr doc) {
  if (!current->on_body || !current->writer) return;
  const xmlNodePtr body = current->body;
  std::string html;
  std::size_t visible = 0;
  const bool started = has_flag(body, STARTED);
  try {
    if (started) {
      finish_started(body);
    } else {
      write_done(body);
    }
    html = std::move(current->body_html);
    visible = plain_text_visible(*current->body_text);
  } catch (const std::bad_alloc&) {
    throw failure_error(Failure::PAGE_TOO_LARGE);
  }
  current->writer.reset();
  const PlainTextStreamPtr text = std::move(current->body_text);
  const bool keep = hand_over(*current, std::move(html), visible);
  if (keep && !started) return;
  // The element itself stays: the parser may still look at it as the
  // last child of its parent.
  while (body->children != nullptr) free_in_body(body->children);
  if (keep) keep_text(doc, body, finish_plain_text(*text));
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
    body_ended(static_cast<htmlParserCtxtPtr>(ctx)->myDoc);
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

std::size_t queued(const PageParseState& state) { return state.text.size() - state.read_at; }

// libxml2's input callback: fills the whole of every read, waiting for
// the download when it must, as a file would; short only at the end (or
// for a read larger than the queue can hold).
int read_text(void* context, char* buffer, int length) {
  PageParseState& state = *static_cast<PageParseState*>(context);
  std::unique_lock<std::mutex> lock(state.mutex);
  state.wanted = std::min<std::size_t>(static_cast<std::size_t>(length), QUEUED_TEXT);
  const auto ready = [&] {
    return state.abandoned || state.ended || queued(state) >= state.wanted;
  };
  // A feeder held back until half the queue is read must not wait on a
  // parser that waits for it.
  if (!ready()) state.changed.notify_all();
  state.changed.wait(lock, ready);
  state.wanted = 0;
  if (state.abandoned) return -1;
  const std::size_t n = std::min<std::size_t>(queued(state), static_cast<std::size_t>(length));
  std::memcpy(buffer, state.text.data() + state.read_at, n);
  state.read_at += n;
  // What was read goes, once it is the larger part of the queue.
  if (state.read_at == state.text.size() || state.read_at > state.text.size() / 2) {
    state.text.erase(0, state.read_at);
    state.read_at = 0;
  }
  // A feeder held back by a full queue goes on once half of it is read:
  // woken at every read, it would trade places with the parser every few
  // kilobytes.
  if (queued(state) <= QUEUED_TEXT / 2) state.changed.notify_all();
  return static_cast<int>(n);
}

int close_text(void*) { return 0; }

// A parse that stops short (a NUL byte in a tag ends libxml2's) closes
// none of the open elements: a body among them is whole all the same, as
// much of it as the page holds, and is handed over at the end, so that
// whoever reads the body reads it from the handler alone. A parse that
// failed or was abandoned has no reader left.
void end_unclosed_body(PageParseState& state) {
  if (state.body == nullptr || state.doc == nullptr || state.error || state.out_of_memory) return;
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.abandoned) return;
  }
  try {
    body_ended(state.doc);
  } catch (...) {
    state.error = std::current_exception();
  }
}

// Frees a parse once nobody needs it: its document with it.
void free_state(PageParseState* state) {
  if (state->doc != nullptr) xmlFreeDoc(state->doc);
  delete state;
}

void run_parser(PageParseState& state) {
  current = &state;
  quietly(state.out_of_memory, [&] {
    state.ctxt = htmlNewParserCtxt();
    if (state.ctxt == nullptr) {
      state.out_of_memory = true;
      return;
    }
    htmlSAXHandler& sax = *state.ctxt->sax;
    sax.startElement = on_start_element;
    sax.endElement = on_end_element;
    sax.characters = on_characters;
    sax.cdataBlock = on_cdata;
    sax.comment = on_comment;
    sax.processingInstruction = on_processing_instruction;
    state.doc = htmlCtxtReadIO(state.ctxt, read_text, close_text, &state, nullptr, "UTF-8",
                               PARSE_OPTIONS);
    if (state.ctxt->errNo == XML_ERR_NO_MEMORY) state.out_of_memory = true;
    end_unclosed_body(state);
    htmlFreeParserCtxt(state.ctxt);
    state.ctxt = nullptr;
  });
  current = nullptr;
  bool orphaned = false;
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.done = true;
    orphaned = state.orphaned;
    state.changed.notify_all();
  }
  // A caller that gave up left the parse to this thread, the last to use it.
  if (orphaned) free_state(&state);
}

// Waits on the parse's change until `ready` holds or the deadline
// passes; false for the deadline.
template <typename Ready>
bool wait_until_ready(PageParseState& state, std::unique_lock<std::mutex>& lock, Ready ready) {
  if (state.deadline == ParseClock::time_point::max()) {
    state.changed.wait(lock, ready);
    return true;
  }
  return state.changed.wait_until(lock, state.deadline, ready);
}

// Hands decoded text to the parser, waiting while too much is queued;
// the parser is woken only when it has what it waits for. False when the
// parser has stopped: the text has nowhere to go. Throws ParseLate when
// the queue is still full at the deadline.
bool queue_text(PageParseState& state, std::string_view text, bool end) {
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!wait_until_ready(state, lock, [&] { return state.done || queued(state) < QUEUED_TEXT; })) {
    throw ParseLate{};
  }
  if (state.done) return false;
  state.text.append(text);
  if (end) state.ended = true;
  if (state.ended || (state.wanted > 0 && queued(state) >= state.wanted)) {
    state.changed.notify_all();
  }
  return true;
}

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

// One thread, kept for the program's life, parses the pages one at a
// time: its heap stays grown from one page to the next, as the main
// thread's does, and no thread is started per page. A page that starts
// while it is busy gets a thread of its own. A kept thread whose parse
// was given up on (libxml2 can be busy for minutes inside one tag) is
// retired: it ends with that parse, and the next page starts a new kept
// thread at once.
struct Worker {
  std::mutex mutex;
  std::condition_variable changed;
  PageParseState* job = nullptr;
  bool retired = false;
};

// The kept thread, made when first needed. Never freed: threads left to
// their parse may still be running as the program ends.
struct KeptWorker {
  std::mutex mutex;
  Worker* worker = nullptr;
};

KeptWorker& kept_worker() {
  static KeptWorker* const KEPT = new KeptWorker;
  return *KEPT;
}

void serve(Worker* worker) {
  for (;;) {
    PageParseState* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(worker->mutex);
      worker->changed.wait(lock, [&] { return worker->job != nullptr || worker->retired; });
      if (worker->job == nullptr) break;
      job = worker->job;
    }
    // The parse's owner may free it once it is done: not touched after.
    run_parser(*job);
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->job = nullptr;
    if (worker->retired) break;
  }
  // Nobody else holds a retired worker.
  delete worker;
}

// Starts the parse on the kept thread, or on one of its own.
void start_parser(PageParseState& state) {
  {
    KeptWorker& kept = kept_worker();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.worker == nullptr) {
      // Kept only once its thread runs.
      auto* worker = new Worker;
      std::thread(serve, worker).detach();
      kept.worker = worker;
    }
    Worker& worker = *kept.worker;
    const std::lock_guard<std::mutex> job_lock(worker.mutex);
    if (worker.job == nullptr) {
      worker.job = &state;
      state.worker = &worker;
      worker.changed.notify_all();
      return;
    }
  }
  std::thread(run_parser, std::ref(state)).detach();
}

// Leaves `worker` to the parse it runs; the next page gets a new one.
void retire(Worker* worker) {
  KeptWorker& kept = kept_worker();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.worker != worker) return;
  kept.worker = nullptr;
  const std::lock_guard<std::mutex> job_lock(worker->mutex);
  worker->retired = true;
  worker->changed.notify_all();
}

// Waits for the parse to end and throws what stopped it, if anything;
// ParseLate when it has not ended by the deadline.
void join_parser(PageParseState& state) {
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!wait_until_ready(state, lock, [&] { return state.done; })) throw ParseLate{};
  }
  if (state.error) std::rethrow_exception(state.error);
  if (state.out_of_memory) throw failure_error(Failure::PAGE_TOO_LARGE);
}

// Stops the parse at its next read, waiting only for a body handler
// under way. True when the parse has ended and the state is the caller's
// to free; false when it is left to its thread, which frees it.
bool give_up(PageParseState& state) {
  Worker* worker = nullptr;
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.abandoned = true;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.done || !state.handing; });
    if (state.done) return true;
    state.orphaned = true;
    // The parser's thread may free the state as soon as the lock is let go.
    worker = state.worker;
  }
  if (worker != nullptr) retire(worker);
  return false;
}

}  // namespace

void PageParseStateFree::operator()(PageParseState* state) const {
  if (state == nullptr) return;
  if (state->started && !give_up(*state)) return;
  free_state(state);
}

PageParse start_page(std::string_view content_type, std::string_view title_css,
                     std::string_view body_css, BodyHandler on_body,
                     ParseClock::time_point deadline) {
  PageParse page{std::unique_ptr<PageParseState, PageParseStateFree>(new PageParseState)};
  PageParseState& state = *page.state;
  state.decoder = start_decoding(content_type);
  state.title_selector = parse_selector(title_css);
  state.body_selector = parse_selector(body_css);
  state.on_body = std::move(on_body);
  state.deadline = deadline;
  // libxml2 sets up its shared tables on first use, which two threads
  // must not do at once; the heap is set for the pruning's frees once too.
  static const bool ready = (xmlInitParser(), keep_globals_at_exit(), tune_heap(), true);
  (void)ready;
  start_parser(state);
  state.started = true;
  return page;
}

void feed_page(PageParse& page, std::string_view bytes) {
  PageParseState& state = *page.state;
  const std::string text = decode_more(state.decoder, bytes);
  // A parser stops before the end when it ran out of memory.
  if (!text.empty() && !queue_text(state, text, false)) join_parser(state);
}

CapturedPage finish_page(PageParse& page) {
  PageParseState& state = *page.state;
  queue_text(state, decode_end(state.decoder), true);
  join_parser(state);
  CapturedPage captured;
  captured.doc.reset(state.doc);
  state.doc = nullptr;
  // An empty or hopeless page still gives a document, so that the
  // selectors simply find nothing.
  if (!captured.doc) captured.doc.reset(htmlNewDocNoDtD(nullptr, nullptr));
  if (!captured.doc) throw std::bad_alloc();
  // The node the parser made first in a selected element: first_text's.
  if (state.title_text) {
    captured.title = std::move(state.title_text);
  } else if (state.title != nullptr && state.title->content != nullptr) {
    captured.title = reinterpret_cast<const char*>(state.title->content);
  }
  page.state.reset();
  return captured;
}

}  // namespace page
