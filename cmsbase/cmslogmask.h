/// \file
/// Masking of session tokens in log text. A session token ("rssid" request
/// parameter, "zemtasid" cookie) opens the session of whoever it belongs to,
/// so no log line, trace or report keeps one: every writer of the logs passes
/// its text through MaskSessionTokens first. The same goes for the other
/// secrets a request carries: the session's key (cookie "zemtakey"), the
/// login form's token (cookie "zemtapre", field "logintoken") and a login
/// password (field "password").
///
/// \verbatim
///   "QUERY_STRING=[xml=a&rssid=AbCd12]"  -> "QUERY_STRING=[xml=a&rssid=****]"
///   "HTTP_COOKIE=zemtasid=AbCd; lang=ja" -> "HTTP_COOKIE=zemtasid=****; lang=ja"
///   "rs%73id%3DAbCd" (decodes to rssid=AbCd, as the decoder reads it)
///                                        -> "rssid=****"
///   " rssid=[AbCd]"                      -> " rssid=[****]"
///   "pg=login&password=s3cret"           -> "pg=login&password=****"
/// \endverbatim
/// Names are compared after URL decoding and ignoring case. Plain functions
/// without state.
#ifndef CMSBASE_CMSLOGMASK_H
#define CMSBASE_CMSLOGMASK_H

#include <cstddef>

/// The mask written in place of a token.
constexpr char kTokenMask[] = "****";

/// Copies text into out (outSize bytes, always terminated; longer text is
/// cut) with every session token masked. Returns the number of tokens masked.
int MaskSessionTokens(const char* text, char* out, size_t outSize);

#endif
