// The C heap set up for a parse that builds its tree on one thread and
// frees most of it as it goes, parts of it on another thread.
//
//   page::tune_heap();  // once, before the first page; again is harmless

#ifndef PAGE_HEAP_H_
#define PAGE_HEAP_H_

namespace page {

// With glibc: small freed blocks are merged with their neighbours when
// they are freed instead of piling up in its "fast bins" (mallopt
// M_MXFAST 0). Pruning a page's tree frees hundreds of thousands of
// nodes; kept in fast bins, they were all walked and merged again on
// each large allocation or free that followed (a growing text buffer,
// the serialised body, the document's tables), which took a third of a
// capture's processor time. Elsewhere it does nothing.
void tune_heap();

}  // namespace page

#endif  // PAGE_HEAP_H_
