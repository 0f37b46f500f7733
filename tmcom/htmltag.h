/// \file
/// Reading the attributes of one HTML start tag the way a browser's tokenizer
/// does: where names end, which quotes open a value, where a value ends. The
/// page renderer rewrites attributes only at the places found here, so what
/// it writes lands where a browser reads an attribute value. Works on bytes;
/// no state.
#ifndef TMCOM_HTMLTAG_H
#define TMCOM_HTMLTAG_H

#include <cstddef>

/// The blanks that separate attributes: blank, tab, LF, CR, form feed. A
/// vertical tab is none.
inline bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

/// One attribute; pointers into the tag text.
struct TagAttribute {
  const char* name;        ///< the name's first byte
  const char* nameEnd;     ///< just past the name
  const char* valueBegin;  ///< after "=" and blanks: the opening quote or the value; null without "="
  const char* value;       ///< the value without its quotes
  const char* valueEnd;    ///< just past the value, before its closing quote
  const char* end;         ///< just past the attribute (past the closing quote)
};

/// The end of the attributes of tag[0, length): before its ">" when it has one.
const char* AttributesEnd(const char* tag, size_t length);

/// The first attribute called name (exact case) of the tag that starts at tag
/// ("<" and the tag name) and whose attributes end at end. A quote opens a
/// value only right after "=", so ' TITLE="a VALUE=b"' holds no VALUE:
/// \verbatim
///   <INPUT TITLE="a VALUE=b" NAME=q VALUE='x'>  -> VALUE is 'x', NAME is q
/// \endverbatim
bool FindTagAttribute(const char* tag, const char* end, const char* name, TagAttribute* found);

#endif
