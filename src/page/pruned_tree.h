// The tree of a page as libxml2's parser builds it, pruned as it grows to
// what the capture reads: the title's text node and the body element,
// each with its ancestors. What is neither is freed as soon as the
// parser is done with it; with a body handler, so is each part of the
// body, once written out, counted and its text noted, and the body is
// handed over as soon as it is whole (page_stream.h says what the
// handler gets and when).
//
//   PrunedTreePtr tree = start_tree(".t", "article", {});
//   parse_into(*tree, read_text, &queue);   // on the parse's thread
//   CapturedPage page = take_page(*tree);   // title "T", the pruned doc

#ifndef PAGE_PRUNED_TREE_H_
#define PAGE_PRUNED_TREE_H_

#include <memory>
#include <string_view>

#include "page/parsed_page.h"

namespace page {

// The parser's tree and what it found; pruned_tree.cc alone knows its
// parts.
struct PrunedTree;
struct PrunedTreeFree {
  void operator()(PrunedTree* tree) const;
};
using PrunedTreePtr = std::unique_ptr<PrunedTree, PrunedTreeFree>;

// A tree that keeps the first text node of an element `title_css`
// selects and the first element `body_css` selects, handing the body to
// `on_body` when there is one. Throws std::invalid_argument for a
// selector outside the forms html.h names.
PrunedTreePtr start_tree(std::string_view title_css, std::string_view body_css,
                         BodyHandler on_body);

// Parses the text that `read` (libxml2's input callback, with `context`)
// gives into `tree`, as htmlReadMemory parses a whole text. Called once,
// on the parse's thread; what goes wrong is kept for take_page.
void parse_into(PrunedTree& tree, int (*read)(void* context, char* buffer, int length),
                void* context);

// Throws what stopped the parse, if anything: what the body handler
// threw, or Error (PAGE_TOO_LARGE) when memory ran out.
void throw_failure(const PrunedTree& tree);

// The page the parse left: the pruned document (an empty one when the
// text gave none) and the title. Throws as throw_failure does.
CapturedPage take_page(PrunedTree& tree);

}  // namespace page

#endif  // PAGE_PRUNED_TREE_H_
