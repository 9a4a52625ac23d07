// The HTML of one element and its subtree, written here rather than by
// libxml2's htmlNodeDumpFormatOutput: the same bytes as that function
// writes with formatting off (libxml2 2.9.14, no encoder on the output),
// at a fraction of its cost. libxml2 looks every tag up in its element
// table by name, allocates a buffer for every text node it escapes and
// appends piece by piece; here each distinct name is looked up once per
// call (the parser interns names, so a pointer identifies one) and text
// is escaped straight into the result.
//
// What the element table says (void elements, elements that keep no end
// tag) and which attributes are boolean still comes from libxml2 itself.
// A node this file does not write itself (a namespace, an attribute
// whose value is not one text node, a node type the HTML parser does not
// make) is written by libxml2, node and subtree, so the result never
// rests on a guess about a form not covered here.
//
// One difference is kept on purpose: libxml2 gives up URI-escaping a
// value (href, src, action, the name of an <a>) whose escaped form
// outgrows its MAX_URI_LENGTH of 1 MiB and then writes the value as it
// is, blanks and all. Here every such value is escaped, however long.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include "page/html_serialise.h"

namespace page {
namespace {

const char* text_of(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

char lower(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// xmlStrcasecmp(s, lower_case) == 0: ASCII letters only, as libxml2 folds.
bool equals_ignoring_case(const xmlChar* s, const char* lower_case) {
  if (s == nullptr) return false;
  for (; *lower_case != '\0'; ++s, ++lower_case) {
    if (lower(*s) != *lower_case) return false;
  }
  return *s == '\0';
}

// ---- Names looked up once per call -------------------------------------------

// What the serialiser needs to know of an element name.
struct ElementName {
  const htmlElemDesc* info;  // libxml2's table entry, null for an unknown tag
  bool raw_text;             // script or style: its text is written unescaped
};

// What it needs to know of an attribute name.
enum class AttributeKind : unsigned char {
  PLAIN,
  BOOLEAN,   // written without its value
  URI,       // href, action, src: the value URI-escaped
  A_NAME,    // name: URI-escaped on an <a> only
};

ElementName look_up_element(const xmlChar* name) {
  return {htmlTagLookup(name),
          equals_ignoring_case(name, "script") || equals_ignoring_case(name, "style")};
}

AttributeKind look_up_attribute(const xmlChar* name) {
  if (htmlIsBooleanAttr(name)) return AttributeKind::BOOLEAN;
  if (equals_ignoring_case(name, "href") || equals_ignoring_case(name, "action") ||
      equals_ignoring_case(name, "src")) {
    return AttributeKind::URI;
  }
  if (equals_ignoring_case(name, "name")) return AttributeKind::A_NAME;
  return AttributeKind::PLAIN;
}

// A small open-addressed table from a name to what was looked up for it.
// The parser gives every element and attribute its own copy of its name,
// but a page uses a few dozen names; past a short probe a name is simply
// looked up again. A name of up to eight bytes is its own key; longer
// ones share keys and are told apart by their text.
template <typename Value>
struct NameTable {
  static constexpr std::size_t SIZE = 256;
  static constexpr std::size_t PROBES = 8;
  std::array<std::uint64_t, SIZE> keys{};
  std::array<const xmlChar*, SIZE> names{};  // null: a free slot
  std::array<bool, SIZE> long_names{};
  // A long name's own copy: a writer may outlive the nodes it has seen.
  std::array<std::string, SIZE> long_texts{};
  std::array<Value, SIZE> values{};
};

template <typename Value, typename LookUp>
Value find(NameTable<Value>& table, const xmlChar* name, LookUp look_up) {
  std::uint64_t key = 0;
  std::size_t length = 0;
  for (; length < 8 && name[length] != '\0'; ++length) key = key << 8 | name[length];
  const bool long_name = name[length] != '\0';
  for (const xmlChar* c = name + length; *c != '\0'; ++c) key = (key ^ *c) * 0x100000001B3ull;
  const std::size_t slot = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 56);
  for (std::size_t probe = 0; probe < NameTable<Value>::PROBES; ++probe) {
    const std::size_t at = (slot + probe) % NameTable<Value>::SIZE;
    if (table.names[at] == nullptr) {
      table.keys[at] = key;
      table.names[at] = name;
      table.long_names[at] = long_name;
      if (long_name) table.long_texts[at] = text_of(name);
      table.values[at] = look_up(name);
      return table.values[at];
    }
    if (table.keys[at] == key && table.long_names[at] == long_name &&
        (!long_name || table.long_texts[at] == text_of(name))) {
      return table.values[at];
    }
  }
  return look_up(name);
}

// ---- Escaping ------------------------------------------------------------------

// How xmlEncodeEntitiesInternal treats each byte of an HTML document's
// text: markup characters become references, control characters other
// than tab, line feed and carriage return are dropped, every other byte
// (non-ASCII ones included) is copied.
enum ByteClass : unsigned char { COPY, END, LESS, GREATER, AMPERSAND, DROP };

constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> classes{};
  for (int c = 1; c < 0x20; ++c) classes[c] = DROP;
  classes['\t'] = COPY;
  classes['\n'] = COPY;
  classes['\r'] = COPY;
  classes[0] = END;
  classes['<'] = LESS;
  classes['>'] = GREATER;
  classes['&'] = AMPERSAND;
  return classes;
}

constexpr std::array<ByteClass, 256> BYTE_CLASSES = make_byte_classes();

// Appends `text` escaped as libxml2 escapes an HTML document's text
// (xmlEncodeEntitiesReentrant) or, with `attribute`, an attribute value
// (xmlEncodeAttributeEntities), which also keeps a server-side include
// "<!--...-->" and an HTML 4 script macro "&{...}" as they are.
void append_escaped(std::string& out, const char* text, bool attribute) {
  const char* run = text;
  const char* p = text;
  // Once a search for the closing "-->" or "}" failed, none follows.
  bool no_comment_end = false, no_brace = false;
  for (;;) {
    while (BYTE_CLASSES[static_cast<unsigned char>(*p)] == COPY) ++p;
    out.append(run, p);
    switch (BYTE_CLASSES[static_cast<unsigned char>(*p)]) {
      case END:
        return;
      case LESS:
        if (attribute && !no_comment_end && p[1] == '!' && p[2] == '-' && p[3] == '-') {
          // Found from the "<" itself, as libxml2 searches: "<!-->" is whole.
          if (const char* end = std::strstr(p, "-->")) {
            out.append(p, end + 3);
            p = end + 3;
            break;
          }
          no_comment_end = true;
        }
        out += "&lt;";
        ++p;
        break;
      case GREATER:
        out += "&gt;";
        ++p;
        break;
      case AMPERSAND:
        if (attribute && !no_brace && p[1] == '{') {
          if (const char* end = std::strchr(p, '}')) {
            out.append(p, end + 1);
            p = end + 1;
            break;
          }
          no_brace = true;
        }
        out += "&amp;";
        ++p;
        break;
      case DROP:
        ++p;
        break;
      case COPY:
        break;
    }
    run = p;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes xmlURIEscapeStr keeps as they are: unreserved characters of
// RFC 2396 and the list htmlAttrDumpOutput hands it.
constexpr std::array<bool, 256> make_uri_kept() {
  std::array<bool, 256> kept{};
  for (int c = 'a'; c <= 'z'; ++c) kept[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) kept[c] = true;
  for (int c = '0'; c <= '9'; ++c) kept[c] = true;
  for (char c : std::string_view("-_.!~*'()" "@/:=?;#%&,+<>")) {
    kept[static_cast<unsigned char>(c)] = true;
  }
  return kept;
}

constexpr std::array<bool, 256> URI_KEPT = make_uri_kept();

void append_uri_escaped(std::string& out, std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (URI_KEPT[c]) continue;
    out.append(value.data() + run, i - run);
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
    run = i + 1;
  }
  out.append(value.data() + run, value.size() - run);
}

// xmlBufWriteQuotedString: double quotes, or single ones around a value
// with only double quotes in it, or double ones with each &quot; written
// as a reference when the value has both.
void append_quoted(std::string& out, std::string_view value) {
  if (value.find('"') == std::string_view::npos) {
    out += '"';
    out += value;
    out += '"';
  } else if (value.find('\'') == std::string_view::npos) {
    out += '\'';
    out += value;
    out += '\'';
  } else {
    out += '"';
    for (char c : value) {
      if (c == '"') out += "&quot;";
      else out += c;
    }
    out += '"';
  }
}

// ---- The walk ------------------------------------------------------------------

struct Writer {
  const xmlDoc* doc;
  std::string& out;
  NameTable<ElementName> elements;
  NameTable<AttributeKind> attributes;
  std::string value;    // an attribute value, escaped
  std::string escaped;  // the same, URI-escaped
  std::size_t by_libxml = 0;
  // The parent a text node was last written under, and whether its text
  // is written unescaped: the siblings of a text mostly share the answer.
  const xmlNode* raw_text_parent = nullptr;
  bool raw_text = false;
};

ElementName element_name(Writer& w, const xmlChar* name) {
  return find(w.elements, name, look_up_element);
}

// `node` and its subtree as libxml2 writes them. With formatting off its
// output for a node does not depend on what was written before.
void append_by_libxml(Writer& w, xmlNodePtr node) {
  ++w.by_libxml;
  std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> buffer(
      xmlAllocOutputBuffer(nullptr), xmlOutputBufferClose);
  if (!buffer) throw std::bad_alloc();
  htmlNodeDumpFormatOutput(buffer.get(), const_cast<xmlDocPtr>(w.doc), node, "UTF-8", 0);
  xmlOutputBufferFlush(buffer.get());
  if (buffer->error != 0) throw std::bad_alloc();
  w.out.append(text_of(xmlOutputBufferGetContent(buffer.get())),
               xmlOutputBufferGetSize(buffer.get()));
}

// An element in the form the HTML parser makes: no namespace, a name,
// and attributes without namespace whose value is absent or one text node.
bool is_plain(const xmlNode* element) {
  if (element->ns != nullptr || element->nsDef != nullptr || element->name == nullptr) {
    return false;
  }
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->type != XML_ATTRIBUTE_NODE || a->ns != nullptr || a->name == nullptr) return false;
    const xmlNode* value = a->children;
    if (value != nullptr &&
        (value->type != XML_TEXT_NODE || value->next != nullptr ||
         value->parent != reinterpret_cast<const xmlNode*>(a))) {
      return false;
    }
  }
  return true;
}

// htmlAttrDumpOutput for an attribute of a plain element.
void append_attribute(Writer& w, const xmlAttr* a) {
  w.out += ' ';
  w.out += text_of(a->name);
  const AttributeKind kind = find(w.attributes, a->name, look_up_attribute);
  if (a->children == nullptr || kind == AttributeKind::BOOLEAN) return;
  w.out += '=';
  const xmlChar* content = a->children->content;
  if (content == nullptr) {
    w.out += "\"\"";
    return;
  }
  w.value.clear();
  append_escaped(w.value, text_of(content), true);
  const bool uri = a->parent != nullptr && a->parent->ns == nullptr &&
                   (kind == AttributeKind::URI ||
                    (kind == AttributeKind::A_NAME && equals_ignoring_case(a->parent->name, "a")));
  if (!uri) {
    append_quoted(w.out, w.value);
    return;
  }
  std::size_t start = 0;
  while (start < w.value.size() && is_blank(w.value[start])) ++start;
  w.escaped.clear();
  append_uri_escaped(w.escaped, std::string_view(w.value).substr(start));
  append_quoted(w.out, w.escaped);
}

void append_end_tag(Writer& w, const xmlNode* element) {
  w.out += "</";
  w.out += text_of(element->name);
  w.out += '>';
}

// An element up to its children, as htmlNodeDumpFormatOutput writes it
// on the way down. True when the walk goes on into its children, whose
// end tag then comes on the way back up; false when the element is
// written whole (void, empty, or handed to libxml2).
inline bool open_element(Writer& w, xmlNodePtr cur, const xmlNode* parent) {
  if (!is_plain(cur) || (cur->parent != parent && cur->children != nullptr)) {
    append_by_libxml(w, cur);
    return false;
  }
  const ElementName name = element_name(w, cur->name);
  w.out += '<';
  w.out += text_of(cur->name);
  for (const xmlAttr* a = cur->properties; a != nullptr; a = a->next) {
    append_attribute(w, a);
  }
  if (name.info != nullptr && name.info->empty) {
    // A void element: its children, if any, are not written.
    w.out += '>';
  } else if (cur->children == nullptr) {
    if (name.info != nullptr && name.info->saveEndTag != 0 &&
        std::strcmp(name.info->name, "html") != 0 &&
        std::strcmp(name.info->name, "body") != 0) {
      w.out += '>';
    } else {
      w.out += "></";
      w.out += text_of(cur->name);
      w.out += '>';
    }
  } else {
    w.out += '>';
    return true;
  }
  return false;
}

// A text node: escaped, unless it is under script or style or the parser
// marked it as not to be escaped.
inline void append_text(Writer& w, const xmlNode* cur, const xmlNode* parent) {
  if (cur->content == nullptr) return;
  if (parent != w.raw_text_parent) {
    w.raw_text_parent = parent;
    w.raw_text = parent != nullptr && parent->name != nullptr &&
                 element_name(w, parent->name).raw_text;
  }
  if (cur->name != xmlStringTextNoenc && !w.raw_text) {
    append_escaped(w.out, text_of(cur->content), false);
  } else {
    w.out += text_of(cur->content);
  }
}

// A node without children of its own in the HTML parser's tree (CDATA,
// comment, processing instruction), or any other node type, which goes
// whole to libxml2.
inline void append_leaf(Writer& w, xmlNodePtr cur) {
  switch (cur->type) {
    case XML_CDATA_SECTION_NODE:  // how the parser keeps script and style
      if (cur->content != nullptr) w.out += text_of(cur->content);
      break;
    case XML_COMMENT_NODE:
      if (cur->content != nullptr) {
        w.out += "<!--";
        w.out += text_of(cur->content);
        w.out += "-->";
      }
      break;
    case XML_PI_NODE:
      if (cur->name != nullptr) {
        w.out += "<?";
        w.out += text_of(cur->name);
        if (cur->content != nullptr) {
          w.out += ' ';
          w.out += text_of(cur->content);
        }
        w.out += '>';
      }
      break;
    default:
      append_by_libxml(w, cur);
      break;
  }
}

// Moves the walk past a node that is done: to its next sibling, or up,
// closing each element left, to the first ancestor's sibling. False when
// the walk is back at `root`, which ends it.
inline bool step_past(Writer& w, const xmlNode* root, xmlNodePtr& cur, xmlNodePtr& parent) {
  for (;;) {
    if (cur == root) return false;
    if (cur->next != nullptr) {
      cur = cur->next;
      return true;
    }
    // Only plain elements are descended into.
    cur = parent;
    parent = cur->parent;
    append_end_tag(w, cur);
  }
}

// The walk of htmlNodeDumpFormatOutput, without its recursion, so that
// any depth fits: `parent` is the node the walk came down from, as there.
void append_tree(Writer& w, xmlNodePtr root) {
  xmlNodePtr cur = root;
  xmlNodePtr parent = root->parent;
  for (;;) {
    switch (cur->type) {
      case XML_ELEMENT_NODE:
        if (open_element(w, cur, parent)) {
          parent = cur;
          cur = cur->children;
          continue;
        }
        break;
      case XML_TEXT_NODE:
        append_text(w, cur, parent);
        break;
      default:
        append_leaf(w, cur);
        break;
    }
    if (!step_past(w, root, cur, parent)) return;
  }
}

}  // namespace

struct HtmlWriter {
  Writer writer;
};

void HtmlWriterFree::operator()(HtmlWriter* writer) const { delete writer; }

HtmlWriterPtr start_html(const _xmlDoc* doc, std::string& out) {
  return HtmlWriterPtr(new HtmlWriter{Writer{doc, out, {}, {}, {}, {}}});
}

void write_node(HtmlWriter& writer, _xmlNode* node) {
  Writer& w = writer.writer;
  // The parent noted last may have been freed, its address taken anew.
  w.raw_text_parent = nullptr;
  if (w.doc == nullptr || w.doc->type != XML_HTML_DOCUMENT_NODE) {
    append_by_libxml(w, node);
  } else {
    append_tree(w, node);
  }
}

bool write_start_tag(HtmlWriter& writer, _xmlNode* element) {
  Writer& w = writer.writer;
  if (w.doc == nullptr || w.doc->type != XML_HTML_DOCUMENT_NODE ||
      element->type != XML_ELEMENT_NODE || !is_plain(element)) {
    return false;
  }
  const ElementName name = element_name(w, element->name);
  // A void element's children are never written: no piece to add.
  if (name.info != nullptr && name.info->empty) return false;
  w.out += '<';
  w.out += text_of(element->name);
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    append_attribute(w, a);
  }
  w.out += '>';
  return true;
}

void write_end_tag(HtmlWriter& writer, const _xmlNode* element) {
  append_end_tag(writer.writer, element);
}

std::size_t append_html(const _xmlDoc* doc, _xmlNode* node, std::string& out) {
  if (node == nullptr) return 0;
  // The escaping above is that of an HTML document; any other goes whole
  // to libxml2.
  auto w = std::make_unique<Writer>(Writer{doc, out, {}, {}, {}, {}});
  if (doc == nullptr || doc->type != XML_HTML_DOCUMENT_NODE) {
    append_by_libxml(*w, node);
  } else {
    append_tree(*w, node);
  }
  return w->by_libxml;
}

}  // namespace page
