/// \file
/// HTML and XML text conversion: markup characters become entities, line
/// breaks may become HTML breaks, blank runs may stay visible, and web and mail
/// addresses may become links. HtmlEscape, HtmlLinkify and HtmlConvert use
/// numeric entities for HTML and named ones for XML; ConvertText (the page
/// renderer's conversion) uses named entities, upper-case tags and keeps UTF-8
/// characters whole. Everything works on bytes. No state; single-threaded
/// because output to standard output goes through the process's one stream.
#ifndef TMCOM_HTMLCONV_H
#define TMCOM_HTMLCONV_H

#include <cstddef>

/// The buffer size, terminating NUL included, that holds HtmlEscape's
/// conversion of a text of length bytes in the worst case.
size_t HtmlEscapeMaxLength(size_t length);
/// The same for HtmlLinkify.
size_t HtmlLinkifyMaxLength(size_t length);

/// Escapes text (null counts as "") into out, terminated, or, with out null,
/// to standard output. Returns the number of bytes produced (NUL excluded).
/// \verbatim
///   "a<b & 'c'" -> "a&#60;b &#38; 'c'"            (HTML)
///               -> "a&lt;b &amp; &apos;c&apos;"   (XML)
/// \endverbatim
/// CR is dropped; with lineBreaks LF becomes "<br>\n", and on standard output
/// a blank followed by another blank becomes "&#160;".
size_t HtmlEscape(char* out, const char* text, bool lineBreaks, bool xmlEntities);

/// Like HtmlEscape (HTML entities), but addresses starting with "http://",
/// "https://", "mailto:" or "ftp://" become links; with joinLines an address
/// wrapped over lines stays one link. Returns the bytes produced.
size_t HtmlLinkify(char* out, const char* text, bool lineBreaks, bool joinLines);

/// Front end: null for an absent text, when writing to standard output, or
/// when memory runs out; otherwise a new text the caller releases with free().
char* HtmlConvert(const char* text, bool linkMode, bool lineBreaks, bool toStandardOutput,
                  bool xmlEntities, bool joinLines);

/// end (may be null) points at the last character of the text, inclusive.
/// mode 1 escapes "&", '"', "<", ">" with named entities; 2 adds "<BR>\n" for
/// LF, drops CR and writes blanks as "&nbsp;"; 3 adds links. On success
/// *result is a new text the caller releases with free(). Returns 0, -50 for
/// an absent text or result, end before start, mode <= 0, or -51 when out of
/// memory. The result is cut at 8 * length + 256 bytes.
[[nodiscard]] int ConvertText(const char* start, const char* end, char** result, int mode);

#endif
