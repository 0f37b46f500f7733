#include "cmsdb/cmsdbtext.h"

#include <cstdlib>
#include <cstring>

#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"

bool IsSqlName(const char* text) {
  if (!text || !(IsAsciiLetter(text[0]) || text[0] == '_')) return false;
  int n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n >= kDbNameMax || !(IsAsciiAlnum(text[n]) || text[n] == '_')) return false;
  }
  return true;
}

namespace {

// Past "-"? digits+, or null.
const char* SkipInteger(const char* text) {
  if (!text) return nullptr;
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
  if (*end == '.') {
    ++end;
    if (!IsAsciiDigit(*end)) return false;
    while (IsAsciiDigit(*end)) ++end;
  }
  return *end == '\0';
}

char* MaskSqlLiterals(const char* sql) {
  sql = OrEmpty(sql);
  size_t length = strlen(sql);
  char* mask = static_cast<char*>(malloc(length + 1));
  if (!mask) return nullptr;
  memcpy(mask, sql, length + 1);
  size_t i = 0;
  while (i < length) {
    char c = sql[i];
    if (c == '\'') {
      // 'it''s' -> '     ': a doubled quote stays inside the literal.
      for (++i; i < length; ++i) {
        if (sql[i] == '\'') {
          if (sql[i + 1] != '\'') break;
          mask[i++] = ' ';
        }
        mask[i] = ' ';
      }
      ++i;
    } else if (c == '"') {
      // A quoted name is part of the statement; a "'" in it opens nothing.
      const char* close = strchr(sql + i + 1, '"');
      i = close ? static_cast<size_t>(close - sql) + 1 : length;
    } else if (c == '-' && sql[i + 1] == '-') {
      for (; i < length && sql[i] != '\n'; ++i) mask[i] = ' ';
    } else if (c == '/' && sql[i + 1] == '*') {
      const char* close = strstr(sql + i + 2, "*/");
      size_t end = close ? static_cast<size_t>(close - sql) + 2 : length;
      for (; i < end; ++i) mask[i] = ' ';
    } else {
      ++i;
    }
  }
  return mask;
}

SqlText::~SqlText() { free(text_); }

bool SqlText::AppendN(const char* text, size_t n) {
  if (length_ + n + 1 > capacity_) {
    size_t want = capacity_ ? capacity_ : 256;
    while (want < length_ + n + 1) want *= 2;
    char* grown = static_cast<char*>(realloc(text_, want));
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

bool SqlText::AppendWhere(const char* condition) {
  if (!condition || !*condition) return true;
  return Append(" WHERE ") && Append(condition);
}

int SqlText::Finish(bool ok, char** out) {
  if (!ok || !out || !text_) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  *out = text_;
  text_ = nullptr;
  length_ = capacity_ = 0;
  return 0;
}
