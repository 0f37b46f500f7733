/*
 * Checks text before database code pastes it into SQL, and builds statements in a growing buffer.
 * The scans walk NUL-terminated text with skip helpers that return the position after what they
 * matched, or null for no match. The Check functions log failures and return a database error
 * code. MaskSqlLiterals makes a blanked copy of a statement, which HasSqlParameter searches for
 * '?'. SqlText appenders report memory failure as false; callers chain those results with && into
 * Finish, which hands the buffer to the caller and leaves the object empty.
 */
#include "cmsdb/cmsdbtext.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"

bool IsSqlName(const char* text) {
  if (!text || !(IsAsciiLetter(text[0]) || text[0] == '_')) return false;
  int n = 0;
  for (; text[n] != '\0'; ++n) {
    // The length test runs per character, so at most 255 characters pass and a 256th fails.
    if (n >= kDbNameMax || !(IsAsciiAlnum(text[n]) || text[n] == '_')) return false;
  }
  return true;
}

namespace {

// Past "-"? digits+, or null.
const char* SkipInteger(const char* text) {
  if (!text) return nullptr;
  // One leading minus is allowed; "-" alone and "--1" then fail the digit test.
  if (*text == '-') ++text;
  if (!IsAsciiDigit(*text)) return nullptr;
  while (IsAsciiDigit(*text)) ++text;
  return text;
}

}  // namespace

bool IsSqlInteger(const char* text) {
  const char* end = SkipInteger(text);
  return end && *end == '\0';
}

bool IsSqlNumber(const char* text) {
  const char* end = SkipInteger(text);
  if (!end) return false;
  // The fraction is optional, but a '.' needs a digit after it, so "1." fails; ".5" already failed
  // in SkipInteger.
  if (*end == '.') {
    ++end;
    if (!IsAsciiDigit(*end)) return false;
    while (IsAsciiDigit(*end)) ++end;
  }
  return *end == '\0';
}

namespace {

// Skips spaces only, so a tab before a direction word makes an order list fail.
const char* SkipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// Past a name or column number at text (with one "." qualifier for a name),
// or null.
const char* SkipOrderTerm(const char* text) {
  if (IsAsciiDigit(*text)) {
    while (IsAsciiDigit(*text)) ++text;
    return text;
  }
  // At most two parts: after the second the loop breaks even at a '.', so "a.b.c" stops at the
  // second dot, which the caller rejects.
  for (int part = 0; part < 2; ++part) {
    if (!(IsAsciiLetter(*text) || *text == '_')) return nullptr;
    const char* start = text;
    while (IsAsciiAlnum(*text) || *text == '_') ++text;
    if (text - start > kDbNameMax) return nullptr;
    if (*text != '.' || part == 1) break;
    ++text;
  }
  return text;
}

// Past " ASC" or " DESC" ending a word at text (blanks before it skipped),
// or text itself.
const char* SkipDirection(const char* text) {
  const char* word = SkipBlanks(text);
  // A direction word must be preceded by at least one blank, otherwise nothing is skipped.
  if (word == text) return text;
  for (const char* direction : {"asc", "desc"}) {
    size_t n = strlen(direction);
    // The word must end where a name could not continue, so "desc2" is not DESC and is left for
    // the list to reject.
    if (StartsWithIgnoringCase(word, direction) && !IsAsciiAlnum(word[n]) && word[n] != '_') return word + n;
  }
  return text;
}

// Checks a comma-separated list whose items satisfy item(); logged as list.
template <typename ItemCheck>
int CheckList(const char* list, ItemCheck item) {
  bool ok = list && *list;
  for (const char* r = list; ok;) {
    const char* comma = strchr(r, ',');
    size_t n = comma ? static_cast<size_t>(comma - r) : strlen(r);
    // An empty item fails: "3,,4", ",3" and "3," each give one item with n of 0.
    ok = n > 0 && item(r, n);
    if (!comma) break;
    r = comma + 1;
  }
  if (!ok) {
    CMS_ERROR_LOG(" ret=[%d] list=[%.64s]", kDbBadKey, OrEmpty(list));
    return kDbBadKey;
  }
  return 0;
}

}  // namespace

int SqlTextToInt(const char* text) {
  // strtol skips leading blanks and stops at the first non-digit, so " 12x" gives 12; the result
  // is then clamped, so "99999999999" gives 2147483647.
  long value = strtol(OrEmpty(text), nullptr, 10);
  if (value > 0x7fffffffL) return 0x7fffffff;
  if (value < -0x7fffffffL - 1) return -0x7fffffff - 1;
  return static_cast<int>(value);
}

bool IsSqlOrderList(const char* text) {
  if (!text) return false;
  for (const char* r = text;;) {
    r = SkipOrderTerm(SkipBlanks(r));
    if (!r) return false;
    r = SkipBlanks(SkipDirection(r));
    if (*r == '\0') return true;
    // After a term and its optional direction, only the end or a comma may follow; a trailing
    // comma fails at the next term.
    if (*r != ',') return false;
    ++r;
  }
}

int CheckPrivateIdText(const char* id) {
  if (!id || !*id || IsUserId(id)) return 0;
  CMS_ERROR_LOG(" ret=[%d] pid=[%.64s]", kDbBadKey, id);
  return kDbBadKey;
}

int CheckKey(const char* key) {
  if (!key || !*key) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  // Exactly kDbKeyMax characters still pass; one more gives kDbKeyTooLong.
  if (strlen(key) > static_cast<size_t>(kDbKeyMax)) {
    CMS_ERROR_LOG(" ret=[%d] key=[%.40s]", kDbKeyTooLong, key);
    return kDbKeyTooLong;
  }
  if (strchr(key, '\'')) {
    CMS_ERROR_LOG(" ret=[%d] key=[%s]", kDbBadKey, key);
    return kDbBadKey;
  }
  return 0;
}

int CheckIntegerList(const char* list) {
  return CheckList(list, [](const char* item, size_t n) {
    // One leading minus per item, with at least one digit after it.
    size_t digits = item[0] == '-' ? 1 : 0;
    return n > digits && AllDigits(item + digits, n - digits);
  });
}

int CheckWordList(const char* list) {
  return CheckList(list, [](const char* item, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!IsAsciiAlnum(item[i])) return false;
    }
    return true;
  });
}

bool HasSqlParameter(const char* sql) {
  char* mask = MaskSqlLiterals(sql);
  // A null mask, from memory failure, counts as no parameter.
  bool has = mask && strchr(mask, '?') != nullptr;
  free(mask);
  return has;
}

char* MaskSqlLiterals(const char* sql) {
  sql = OrEmpty(sql);
  size_t length = strlen(sql);
  char* mask = static_cast<char*>(malloc(length + 1));
  if (!mask) return nullptr;
  memcpy(mask, sql, length + 1);
  // Only quotes, "-" and "/" can start what is masked: the scan jumps from
  // one to the next.
  size_t i = strcspn(sql, "'\"-/");
  while (i < length) {
    char c = sql[i];
    if (c == '\'') {
      // 'it''s' -> '     ': a doubled quote stays inside the literal.
      size_t start = ++i;
      for (;;) {
        const char* quote = strchr(sql + i, '\'');
        if (!quote) {
          i = length;  // not closed: the rest is the literal
          break;
        }
        i = static_cast<size_t>(quote - sql);
        // Reading sql[i + 1] stays in bounds because i < length, so it is at worst the terminator.
        if (sql[i + 1] != '\'') break;
        i += 2;
      }
      // Only the bytes between the quotes are blanked; both quotes stay, so 'it''s' blanks 5
      // bytes.
      memset(mask + start, ' ', i - start);
      // For an unclosed literal i becomes length + 1, which the i < length test at the end of the
      // loop handles.
      ++i;
    } else if (c == '"') {
      // A quoted name is part of the statement; a "'" in it opens nothing.
      const char* close = strchr(sql + i + 1, '"');
      i = close ? static_cast<size_t>(close - sql) + 1 : length;
    } else if (c == '-' && sql[i + 1] == '-') {
      // The newline that ends the comment is kept.
      for (; i < length && sql[i] != '\n'; ++i) mask[i] = ' ';
    } else if (c == '/' && sql[i + 1] == '*') {
      const char* close = strstr(sql + i + 2, "*/");
      size_t end = close ? static_cast<size_t>(close - sql) + 2 : length;
      for (; i < end; ++i) mask[i] = ' ';
    } else {
      ++i;
    }
    if (i < length) i += strcspn(sql + i, "'\"-/");
  }
  return mask;
}

SqlText::~SqlText() { free(text_); }

bool SqlText::AppendN(const char* text, size_t n) {
  if (length_ + n + 1 > capacity_) {
    size_t want = capacity_ ? capacity_ : 256;
    while (want < length_ + n + 1) want *= 2;
    char* grown = static_cast<char*>(realloc(text_, want));
    // realloc keeps the old block on failure, so the text stays unchanged.
    if (!grown) return false;
    text_ = grown;
    capacity_ = want;
  }
  memcpy(text_ + length_, text, n);
  length_ += n;
  text_[length_] = '\0';
  return true;
}

bool SqlText::Append(const char* text) {
  text = OrEmpty(text);
  return AppendN(text, strlen(text));
}

bool SqlText::AppendQuoted(const char* text) {
  text = OrEmpty(text);
  if (!Append("'")) return false;
  // Each piece up to and including a quote is copied and one more quote is added, so it's becomes
  // it''s.
  for (const char* quote; (quote = strchr(text, '\'')) != nullptr; text = quote + 1) {
    if (!AppendN(text, static_cast<size_t>(quote - text) + 1) || !Append("'")) return false;
  }
  return Append(text) && Append("'");
}

bool SqlText::AppendIntegerMatch(const char* column, const char* list) {
  // The list is pasted unquoted; a comma alone chooses IN(...) over =.
  bool several = strchr(OrEmpty(list), ',') != nullptr;
  return Append(" AND ") && Append(column) && Append(several ? " IN(" : "=") && Append(list) &&
         (!several || Append(")"));
}

bool SqlText::AppendQuotedList(const char* list) {
  list = OrEmpty(list);
  for (const char* comma; (comma = strchr(list, ',')) != nullptr; list = comma + 1) {
    if (!Append("'") || !AppendN(list, static_cast<size_t>(comma - list)) || !Append("',")) return false;
  }
  return Append("'") && Append(list) && Append("'");
}

bool SqlText::AppendWhere(const char* condition) {
  if (!condition || !*condition) return true;
  return Append(" WHERE ") && Append(condition);
}

int SqlText::Finish(bool ok, char** out) {
  // A text with nothing appended has no buffer, so it is refused too.
  if (!ok || !out || !text_) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  *out = text_;
  // Clearing the pointer leaves ownership with *out, so the destructor frees nothing and the
  // object restarts empty.
  text_ = nullptr;
  length_ = capacity_ = 0;
  return 0;
}
