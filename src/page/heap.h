// The C heap set up for a parse that builds its tree on one thread and
// frees most of it as it goes, parts of it on another thread.
//
//   page::tune_heap();  // done before main where the page library is
//                       // linked; again is harmless

#ifndef PAGE_HEAP_H_
#define PAGE_HEAP_H_

namespace page {

// With glibc, two settings; elsewhere it does nothing.
//
// Small freed blocks are merged with their neighbours when they are
// freed instead of piling up in its "fast bins" (mallopt M_MXFAST 0).
// Pruning a page's tree frees hundreds of thousands of nodes; kept in
// fast bins, they were all walked and merged again on each large
// allocation or free that followed (a growing text buffer, the
// serialised body, the document's tables), which took a third of a
// capture's processor time.
//
// Every thread allocates from the one heap the program starts with
// (M_ARENA_MAX 1). A thread's own heap grows a page at a time, each step
// a system call: some 4,000 for the tree of a 1 MB page, a tenth of its
// parse. The program's heap grows in larger steps, and the parse's
// thread and the download seldom allocate at once. glibc fixes how many
// heaps there may be when the first thread asks for one (libcurl's
// resolver does, before any page), so this runs before main.
void tune_heap();

}  // namespace page

#endif  // PAGE_HEAP_H_
