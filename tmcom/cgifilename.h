/// \file
/// The file name of an upload as the user named it, from the form in which
/// the browser named by HTTP_USER_AGENT wrote it into the multipart body: one
/// rule per browser family, so that the decoder knows no browser. Plain
/// function without state; single-threaded like the rest of the process.
#ifndef TMCOM_CGIFILENAME_H
#define TMCOM_CGIFILENAME_H

/// *name is the malloc'ed file name from the part's Content-Disposition; it
/// is decoded in place or replaced by a new malloc'ed text (the old one is
/// then freed). safari is IsSafari5OrCFNetwork3(), computed once per body.
/// Returns 0, or -1 when an old Firefox's name cannot be converted (out of
/// memory included); *name is then unchanged.
/// \verbatim
///   Chrome, Edge, Firefox 90+, Safari 8+: "my %22quoted%22 C++ 100%.png"
///                                          -> "my \"quoted\" C++ 100%.png"
///   Firefox 3.6 on the Mac:               "a%20b+c.txt" -> "a b c.txt"
///   Firefox 2.0.0.3:                      "&#12354;.txt" -> U+3042 ".txt"
///   Safari 5, Internet Explorer, others:  unchanged
/// \endverbatim
[[nodiscard]] int cgiDecodeFileName(char** name, bool safari);

#endif
