/// \file
/// Input checks: what a value taken from outside (request, session file,
/// configuration, database) must look like before it becomes part of a file
/// path or an SQL text. Each check is used where the value enters and again
/// where the path or statement is built, so a value that slipped past one
/// place is still refused at the other. Plain functions without state; an
/// absent text fails every check.
///
/// \verbatim
///   IsSafeFileName("menu.xml") -> true   ("..", "a/b", "a\b", "c:x" -> false)
///   IsProgramName("zemtamemo.exe") -> true   (".x.exe", "a b.exe", "a?.exe", "a/b" -> false)
///   IsSafeLang("ja"), IsSafeLang("*") -> true   ("../en", "en.x" -> false)
///   IsSessionId("0000012345") -> true    ("12345", "000001234x" -> false)
///   IsUserId("1j08d4ucvd69") -> true     ("u1", "1J08D4UCVD69", "a/b" -> false)
///   IsTableId("000000000011") -> true    ("11", "00000000001a" -> false)
///   IsRecordId("0a1b2c3d4e5f") -> true   ("0A1B2C3D4E5F", "0a1b" -> false)
/// \endverbatim
#ifndef CMSBASE_CMSCHECK_H
#define CMSBASE_CMSCHECK_H

constexpr int kFileNameMax = 255;   ///< bytes of one directory entry's name
constexpr int kLangMax = 5;         ///< characters of a language
constexpr int kSessionIdLength = 10;  ///< digits of a session id
constexpr int kUserIdLength = 12;   ///< a user id is a record id of the user table
constexpr int kTableIdLength = 12;    ///< digits of a table id
constexpr int kRecordIdLength = 12;   ///< characters of a record id

/// One directory entry's name: 1 to 255 bytes, not "." or "..", without "/",
/// "\", ":" or control characters. It can name no other directory.
bool IsSafeFileName(const char* name);
/// A program's file name as it is joined into a URL and a path: 1 to 255
/// bytes of "A" to "Z", "a" to "z", "0" to "9", "-", ".", "_" and "~" (what a
/// URL path carries as it is), not starting with ".".
bool IsProgramName(const char* name);
/// A language as it names a resource directory: at most 5 printable ASCII
/// characters (blanks included) without "/", "\" or "." ("" too: it stands
/// for the default).
bool IsSafeLang(const char* lang);
/// The id part of a session: exactly ten decimal digits.
bool IsSessionId(const char* id);
/// A user id as it is joined into directory and database file names: a
/// record id of the user table (twelve characters of "0" to "9" and "a" to
/// "z"). Anything else names no user, whatever else it could name.
bool IsUserId(const char* id);
/// A table id: exactly twelve decimal digits.
bool IsTableId(const char* id);
/// A record id as the record numbering makes it: exactly twelve characters
/// of "0" to "9" and "a" to "z".
bool IsRecordId(const char* id);

#endif
