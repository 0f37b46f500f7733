/// \file
/// The check of one mail address token, as a user record stores it: no blank
/// inside, nothing outside ASCII, none of the characters that mean something
/// in address syntax, no line break. Plain function without state.
///
/// \verbatim
///   "  taro@example.jp" -> 0, "taro@example.jp"
///   "ta ro"  -> -10013     "a,b", "<a>" -> -10302     "t\xC3\xA1" -> -10301
/// \endverbatim
#ifndef TMCOM_MAILADDRESS_H
#define TMCOM_MAILADDRESS_H

/// Checks text; on success *result receives a malloc'ed copy from the first
/// non-blank character on (a text of blanks only is copied whole), which the
/// caller frees. 0; -10001 absent argument; -10002 out of memory; -10013 a
/// blank after the first non-blank; -10301 a byte of 0x80 or above; -10302 a
/// special character ( " ( ) , : ; < = > [ \ ] ) or a CR or LF. The first
/// offending byte decides.
[[nodiscard]] int CheckAddressToken(const char* text, char** result);

#endif
