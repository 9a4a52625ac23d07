// The tree libxml2's HTML parser makes, freed as libxml2 frees it.

#include "page/html.h"

#include <libxml/tree.h>

namespace page {

void HtmlDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

}  // namespace page
