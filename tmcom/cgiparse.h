/// \file
/// The request decoder: turns the CGI request (environment and standard
/// input) into parallel name/value arrays, with uploaded files written to
/// temporary files; reads cookies, finds, sets, adds and merges parameters,
/// frees everything again and URL-encodes text. Plain functions; the
/// multipart decoder keeps its read state in the module for the length of
/// one decode. The arrays and strings belong to the caller, who releases
/// them with cgiFreeParams (which also deletes the upload files) and never
/// with free(): the names and values of a URL-encoded request lie in one
/// block, its body decoded in place, which goes with its last string. The
/// upload files are listed for removal by a fatal signal (tmcom/cgiupload.h).
/// Writes no error log: callers map and log the codes. Single-threaded.
#ifndef TMCOM_CGIPARSE_H
#define TMCOM_CGIPARSE_H

/// The decoded request. fileNames[i] is set exactly for an uploaded file,
/// whose values[i] is then the path of the temporary file holding its data;
/// fileNames and contentTypes are null arrays when the request was not
/// multipart.
struct CgiParamSet {
  int count;            ///< parameters in the arrays
  char** names;         ///< count names
  char** values;        ///< count values (an upload's: its temporary file's path)
  char** fileNames;     ///< count upload file names (null for plain fields), or null
  char** contentTypes;  ///< count upload content types, or null
};

constexpr int kCgiSmallBody = 2048;          ///< bodies up to this size are read in one go
/// One read(2) of a multipart body: 128 KiB, as cat(1) reads. The system
/// calls, more than the copying, are what an upload costs (10,240-byte reads
/// made the decoder half as fast again); lines come out the same for any size.
constexpr int kCgiReadBufferSize = 131072;
constexpr int kCgiLineBufferSize = 1024;     ///< a multipart line, the NUL included
constexpr int kCgiFieldNameMax = 127;        ///< multipart field name, bytes
constexpr int kCgiFileNameMax = 1023;        ///< multipart file name and content type, bytes
constexpr int kCgiTempPathMax = 1023;        ///< temporary upload file path, bytes
/// Limits of one multipart body while a program sets none (cgiSetFormLimits),
/// in the spirit of Go's multipart part limit and PHP's max_file_uploads.
constexpr int kCgiDefaultMaxParts = 1000;    ///< parts, fields and uploads together
constexpr int kCgiDefaultMaxFiles = 100;     ///< uploaded files among them

/// Decodes the request: the count (0 or more) or a code of tmcom/tmerr.h
/// (kCgiNoMemory, kCgiBodyEnded, kCgiNoLength, kCgiReadError, kCgiShortRead,
/// kCgiMultipart, kCgiTooManyParts, kCgiTooManyFiles, kCgiDiskFull when an
/// upload file could not be written for want of space). fileNames and
/// contentTypes may be null; they are filled only for multipart bodies.
/// uploadDir ends in "/". On failure the outputs are null and nothing (no
/// upload file either) is left behind.
[[nodiscard]] int cgiParseInput(char*** names, char*** values, char*** fileNames,
                                char*** contentTypes, const char* uploadDir);

/// The limits of the multipart bodies decoded from now on: at most maxParts
/// parts, and at most maxFiles uploaded files among them (a negative value:
/// the default, kCgiDefaultMaxParts or kCgiDefaultMaxFiles). The part that
/// passes a limit fails the decode with kCgiTooManyParts or kCgiTooManyFiles
/// as soon as its header line is read: the rest of the body is neither read
/// nor decoded, and the upload files made so far are deleted. URL-encoded
/// bodies have no field limit: they are decoded in place, in time and memory
/// proportional to the body, which the web server limits.
void cgiSetFormLimits(int maxParts, int maxFiles);

/// The values of every cookie called name, in order: their count, 0 when
/// there is none, -1 when out of memory. A cookie is found only first in the
/// header or after "; " (a blank after the semicolon). Values stay encoded.
/// Release with cgiFreeParams(count, values, nullptr, nullptr, nullptr).
[[nodiscard]] int cgiGetCookie(const char* name, char*** values);

/// Index of the first name equal to name ignoring ASCII case, or -1. values
/// is not used.
int cgiFindParam(const char* name, int count, char** names, char** values);
/// Replaces the value of the first parameter called name (an absent value
/// counts as ""); when there is none, adds it if addIfMissing. 0, -2 (absent
/// name or set) or -3 (out of memory).
int cgiSetParam(const char* name, const char* value, CgiParamSet* set, bool addIfMissing);
/// With forceAdd false this is cgiSetParam(name, value, set, true); with it
/// the parameter is appended even when the name exists. 0, -2 or -3.
int cgiAddParam(const char* name, const char* value, CgiParamSet* set, bool forceAdd);
/// Merges count query parameters into set exactly as
/// cgiSetParam(names[i], values[i], set, true) for each i in order would, in
/// time proportional to count plus set->count: a name gets the value of the
/// first entry of that name (ignoring case), a missing name is appended. 0,
/// -2 (absent names or set, or a null name) or -3 (out of memory); after a
/// failure the parameters before the failing one may have been merged.
[[nodiscard]] int cgiMergeParams(int count, char** names, char** values, CgiParamSet* set);
/// Frees every string and array; deletes the file values[i] for each upload
/// entry (fileNames[i] set). Any array may be null.
void cgiFreeParams(int count, char** names, char** values, char** fileNames,
                   char** contentTypes);

/// In place: "+" -> " ", "%xx" -> the byte xx. A "%" with fewer than two
/// characters after it is kept as it is.
void cgiUnescape(char* text);
/// The byte that two hexadecimal digits give ("4", "1" -> 0x41); other
/// characters give arbitrary but defined bytes.
unsigned char cgiHexByte(const char* digits);
/// word <- line up to the first separator; line <- the rest after it. false
/// (word <- whole line, line <- "") when there is no separator.
bool cgiSplitWord(char* word, char* line, char separator);
/// Drops trailing spaces, CR and LF; with blankCheck, a text of ideographic
/// spaces only (UTF-8 E3 80 80, or Shift_JIS 81 40) becomes "".
void cgiTrimValue(char* text, bool shiftJis, bool blankCheck);
/// Letters, digits and blanks stay, blanks becoming "+"; every other byte is
/// "%XX". New string (free it), or null when out of memory.
char* cgiUrlEncode(const char* text);

#endif
