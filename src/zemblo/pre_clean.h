// The sites' HTML made ready for the converter: what they put into a body
// that would come out as stray marks.

#ifndef ZEMBLO_PRE_CLEAN_H_
#define ZEMBLO_PRE_CLEAN_H_

#include <string>

namespace zemblo {

// Removes the empty link elements the sites put into headings, then every
// exact "<br>". A link with text stays (the converter makes it
// "[text](address)"). One linear pass each.
//
//   pre_clean("<h2><a name=\"t0\"></a>T</h2>")       == "<h2>T</h2>"
//   pre_clean("<a\n id=\"x\" >\u3000 </a>x<br><br/>") == "x<br/>"
//   pre_clean("<p>see <a href=\"u\">docs</a>.</p>")  unchanged
//
// It works in place on the text it is given: a large body need not stand
// in memory twice.
std::string pre_clean(std::string body);

}  // namespace zemblo

#endif  // ZEMBLO_PRE_CLEAN_H_
