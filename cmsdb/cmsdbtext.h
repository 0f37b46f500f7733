/// \file
/// Text checks, scans and building of the database layer: what a name,
/// number, key or list must look like before it is pasted into SQL text, a
/// copy of a statement that shows only the statement itself, not the contents
/// of its quoted literals (where callers' values stand), and the growing text
/// the builders write into. Absent texts fail every check. Single-threaded.
///
/// \code
///   IsSqlName("COL000000004"), IsSqlName("_x1") -> true   ("A B", "1A", "a;b" -> false)
///   IsSqlInteger("-12") -> true                          ("", "-", "1.5", "1 " -> false)
///   IsSqlNumber("1.5") -> true                           (".5", "1.", "1e3" -> false)
///   IsSqlOrderList("SEQNO, ID desc") -> true             ("ID;x", "(select 1)", "ID desc2" -> false)
///   MaskSqlLiterals("a='x from y' FROM t") -> "a='        ' FROM t"
///   CheckIntegerList("3,4") -> 0                         ("3 4", "3,,4", "3,x" -> -1109)
///   CheckWordList("1j0537difsox,1j0537difsoy") -> 0      ("a b", "a',b", "a," -> -1109)
/// \endcode
#ifndef CMSDB_CMSDBTEXT_H
#define CMSDB_CMSDBTEXT_H

#include <cstddef>

constexpr int kDbNameMax = 255;  ///< characters of a table or column name

/// Whether text is a table or column name: a letter or "_", then letters, digits or "_"; at
/// most kDbNameMax characters.
bool IsSqlName(const char* text);
/// Whether text is an optional "-" and one or more decimal digits.
bool IsSqlInteger(const char* text);
/// Whether text is IsSqlInteger, optionally followed by "." and one or more
/// digits.
bool IsSqlNumber(const char* text);

/// The decimal integer of text as C's conversion reads it (leading blanks and sign,
/// digits up to the first other character; "" and null are 0), kept within
/// int.
int SqlTextToInt(const char* text);

/// Whether text is an ORDER BY list: items separated by ",", each a name (one "." qualifier
/// allowed) or a column number, optionally followed by ASC or DESC in any
/// letter case; blanks around items and words.
bool IsSqlOrderList(const char* text);

constexpr int kDbKeyMax = 32;  ///< characters of a key CheckKey accepts

/// Checks a key pasted between single quotes: 0, or -1099 (absent or ""),
/// -1108 (longer than kDbKeyMax characters), -1109 (holds a single quote).
/// Failures are logged.
int CheckKey(const char* key);
/// Checks a private id, which names the user's table rows and directories: "" or
/// a user id (IsUserId): 0, else -1109 (logged).
int CheckPrivateIdText(const char* id);
/// Checks a list of decimal integers (IsSqlInteger) separated by single commas: 0 or -1109
/// (logged).
int CheckIntegerList(const char* list);
/// Checks a list of items of ASCII letters and digits separated by single commas: 0 or -1109
/// (logged).
int CheckWordList(const char* list);

/// Whether sql holds a "?" parameter outside its quoted literals.
bool HasSqlParameter(const char* sql);

/// A malloc'ed copy of sql (null when out of memory) in which every byte
/// inside a single-quoted literal, and every comment, is a blank; quotes,
/// double-quoted names and everything else are kept, at the same offsets.
char* MaskSqlLiterals(const char* sql);

/// A malloc'ed text that grows as it is appended to; the builders chain
/// Append calls and hand the result over with Finish.
class SqlText {
 public:
  /// An empty text (nothing allocated).
  SqlText() = default;
  SqlText(const SqlText&) = delete;
  SqlText& operator=(const SqlText&) = delete;
  /// Frees the text unless Finish handed it over.
  ~SqlText();

  /// Appends text (null counts as ""): false when out of memory (the text
  /// is then unchanged).
  bool Append(const char* text);
  /// Appends the n bytes at text; false when out of memory (the text is then
  /// unchanged).
  bool AppendN(const char* text, size_t n);
  /// Appends text between single quotes, its quotes doubled: O'Neil ->
  /// 'O''Neil'. This and the appenders below return false when out of
  /// memory, possibly after a part was appended (Finish then refuses the
  /// text).
  bool AppendQuoted(const char* text);
  /// Appends a checked integer list as a condition on column:
  /// " AND column=3", or " AND column IN(3,4)" when it holds a comma.
  bool AppendIntegerMatch(const char* column, const char* list);
  /// Appends a checked word list with each item quoted: 'a','b'.
  bool AppendQuotedList(const char* list);
  /// Appends " WHERE " and condition, when condition is not empty.
  bool AppendWhere(const char* condition);
  /// Hands the text over: with ok (the chained results of the appends) and
  /// something appended, *out receives it (malloc'ed, the caller frees it)
  /// and 0 is returned. Otherwise -1102 (logged).
  int Finish(bool ok, char** out);

 private:
  char* text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

#endif
