// Record numbering. A record id is 12 base-36 digits ("0"-"9", "a"-"z") that
// sort like the numbers they are. The clock gives a candidate (the local time
// "YYYYMMDDhhmmss" followed by "0001", in base 36); a counter row holding a
// LAST_ID at or beyond it gives LAST_ID + 1 instead. Counters: one per table
// and column in "<prefix>TM_LASTID" (common file) or "<prefix>TMPR_LASTID"
// (private file), one per table kind in "<prefix>TM_LASTID_SYS".
//
//   ToBase36("201112312359590001") -> "1j08d4ucvd69"
//   IncrementBase36("0000000000a9") -> "0000000000aa", ("zz") -> "100"
//
// An id that is stored is read under the counter file's write lock (see
// CMSdbSqlite::LockForUpdate), held until the request ends: two requests never
// read the same LAST_ID, so ids stay unique across processes.
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsclock.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbsystable.h"
#include "cmsdb/cmsdbtable.h"
#include "cmsdb/cmsdbtext.h"

namespace {

constexpr char kBase36Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kClockSuffix[] = "0001";

// "TABLE_ID='<table id>' and COLUMN_ID=<column id>": the column id is pasted
// bare, so it must be a number.
int CounterCondition(const char* tableId, const char* columnId, char** out) {
  if (!IsSqlInteger(columnId)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s]", kDbBadKey, columnId);
    return kDbBadKey;
  }
  SqlText sql;
  bool ok = sql.Append("TABLE_ID=") && sql.AppendQuoted(tableId) && sql.Append(" and COLUMN_ID=") &&
            sql.Append(columnId);
  return sql.Finish(ok, out);
}

int KindCondition(const char* kind, char** out) {
  SqlText sql;
  bool ok = sql.Append("TABLE_KIND=") && sql.AppendQuoted(kind);
  return sql.Finish(ok, out);
}

bool IsBase36Nine(char c) { return c == 'z' || c == 'Z'; }

}  // namespace

// --- Base 36 ---

int CMSdbTable::ToBase36(const char* digits, char* out) {
  if (!digits || !out || strlen(digits) > static_cast<size_t>(kDbBase36DigitsMax)) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  unsigned char number[kDbBase36DigitsMax];
  int n = 0;
  while (IsAsciiDigit(digits[n])) {
    number[n] = static_cast<unsigned char>(digits[n] - '0');
    ++n;
  }
  const int rc = digits[n] == '\0' ? 0 : kDbNoArg;
  // Long division of the decimal digits by 36; the remainders are the
  // base-36 digits from the last one on.
  char reversed[kDbBase36Size];
  int length = 0;
  int lead = 0;
  while (lead < n && number[lead] == 0) ++lead;
  if (n > 0 && lead == n) reversed[length++] = '0';
  while (lead < n) {
    int remainder = 0;
    for (int i = lead; i < n; ++i) {
      int value = remainder * 10 + number[i];
      number[i] = static_cast<unsigned char>(value / 36);
      remainder = value % 36;
    }
    reversed[length++] = kBase36Digits[remainder];
    while (lead < n && number[lead] == 0) ++lead;
  }
  for (int i = 0; i < length; ++i) out[i] = reversed[length - 1 - i];
  out[length] = '\0';
  if (rc != 0) CMS_ERROR_LOG(" ret=[%d] digits=[%.32s]", rc, digits);
  return rc;
}

void CMSdbTable::IncrementBase36(const char* in, char* out) {
  if (!in || !*in || !out) return;
  size_t n = strlen(in);
  size_t last = n;
  while (last > 0 && IsBase36Nine(in[last - 1])) --last;
  if (last == 0) {
    out[0] = '1';
    memset(out + 1, '0', n);
    out[n + 1] = '\0';
    return;
  }
  memmove(out, in, n + 1);
  memset(out + last, '0', n - last);
  char& c = out[last - 1];
  c = c == '9' ? 'a' : static_cast<char>(c + 1);
}

namespace {

// A request may issue many ids in one second: the second's id is converted
// once (kept only when the second did not change meanwhile).
time_t g_idSecond = 0;
char g_idOfSecond[kDbIdSize];

}  // namespace

void CMSdbTable::ForgetClockId() {
  g_idSecond = 0;
  g_idOfSecond[0] = '\0';
}

int CMSdbTable::NewClockId(char* out) {
  if (!out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  const time_t second = ClockNow();
  if (second == g_idSecond && second != 0) {
    memcpy(out, g_idOfSecond, kDbIdSize);
    return 0;
  }
  char digits[kDateTimeTextSize + sizeof kClockSuffix];
  NowText(digits);
  strcat(digits, kClockSuffix);
  char converted[kDbBase36Size];
  int rc = ToBase36(digits, converted);
  if (rc != 0) return rc;
  size_t n = strlen(converted);
  if (n > static_cast<size_t>(kDbIdLength)) {
    CMS_ERROR_LOG(" ret=[%d] id=[%s]", kDbIdTooLong, converted);
    return kDbIdTooLong;
  }
  memset(out, '0', kDbIdLength - n);
  memcpy(out + kDbIdLength - n, converted, n + 1);
  if (ClockNow() == second) {
    g_idSecond = second;
    memcpy(g_idOfSecond, out, kDbIdSize);
  }
  return 0;
}

// --- Counters ---

int CMSdbTable::NextCounterId(CMSdb* db, const char* suffix, const char* condition, bool store, char* candidate,
                              bool* exists) {
  int rc = NewClockId(candidate);
  if (rc != 0) return rc;
  SqlText table;
  SqlText select;
  char* tableName = nullptr;
  char* sql = nullptr;
  rc = table.Finish(table.Append(prefix_) && table.Append(suffix), &tableName);
  if (rc == 0) {
    rc = select.Finish(select.Append("SELECT LAST_ID FROM ") && select.Append(tableName) &&
                           select.Append(" WHERE ") && select.Append(condition),
                       &sql);
  }
  // The read must not be overtaken by another request's write of the same
  // counter: with store, the write lock of its file is taken first.
  CMSdbSqlite* sqlite = SqliteOf(db);
  if (rc == 0 && store && sqlite) rc = sqlite->LockForUpdate(tableName);
  // The counter's row is read straight from the statement: one value, no
  // grid (ids are issued many to a request).
  if (rc == 0) {
    rc = db->Execute(sql, nullptr);
    NoteLastDbError(rc, false);
  }
  free(tableName);
  free(sql);
  if (rc != 0) return rc;
  char* lastId = nullptr;
  *exists = !db->IsEof();
  if (*exists) rc = db->GetColumnValue(&lastId, 0);
  db->EndStatement();
  if (rc == 0) rc = NextAfter(lastId, candidate);
  free(lastId);
  return rc;
}

// The candidate stays unless lastId (a stored LAST_ID, or null) is an id at
// or beyond it; then it is lastId + 1.
int CMSdbTable::NextAfter(const char* lastId, char* candidate) {
  if (!lastId || strlen(lastId) < static_cast<size_t>(kDbIdLength) || strcmp(lastId, candidate) < 0) return 0;
  if (strlen(lastId) > static_cast<size_t>(kDbIdLength)) {
    CMS_ERROR_LOG(" ret=[%d] last=[%.64s]", kDbIdTooLong, lastId);
    return kDbIdTooLong;
  }
  char next[kDbIdLength + 2];
  IncrementBase36(lastId, next);
  if (strlen(next) > static_cast<size_t>(kDbIdLength)) {
    CMS_ERROR_LOG(" ret=[%d] last=[%s]", kDbIdTooLong, lastId);
    return kDbIdTooLong;
  }
  memcpy(candidate, next, kDbIdSize);
  return 0;
}

int CMSdbTable::NextId(CMSdb* db, const char* tableId, const char* columnId, char* out,
                       const char* privateId, bool store) {
  if (!db || !tableId || !columnId || !*columnId || !out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  const bool isPrivate = privateId && *privateId;
  char* condition = nullptr;
  int rc = CounterCondition(tableId, columnId, &condition);
  char candidate[kDbIdSize];
  bool exists = false;
  if (rc == 0) {
    rc = NextCounterId(db, isPrivate ? "TMPR_LASTID" : "TM_LASTID", condition, store, candidate, &exists);
  }
  free(condition);
  if (rc == 0 && store) rc = SetLastId(db, tableId, columnId, candidate, privateId, exists);
  if (rc == 0) memcpy(out, candidate, kDbIdSize);
  return rc;
}

int CMSdbTable::SetLastId(CMSdb* db, const char* tableId, const char* columnId, const char* value,
                          const char* privateId, bool exists) {
  if (!db || !tableId || !*tableId || !columnId || !*columnId || !value) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!*prefix_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  char* condition = nullptr;
  int rc = CounterCondition(tableId, columnId, &condition);
  if (rc != 0) return rc;
  const bool isPrivate = privateId && *privateId;
  char name[kDbPrefixMax + sizeof "TMPR_LASTID"];
  strcpy(name, prefix_);
  strcat(name, isPrivate ? "TMPR_LASTID" : "TM_LASTID");
  CMSdbTable counter(prefix_);
  counter.SetTableName(name);
  if (isPrivate) rc = counter.SetColumnQuoted("PRIVATE_ID", privateId);
  if (rc == 0) rc = counter.SetColumnQuoted("LAST_ID", value);
  if (rc == 0 && exists) {
    rc = counter.Update(db, condition);
  } else if (rc == 0) {
    rc = counter.SetColumnQuoted("TABLE_ID", tableId);
    if (rc == 0) rc = counter.SetColumn("COLUMN_ID", columnId);
    if (rc == 0) rc = counter.Insert(db);
  }
  free(condition);
  return rc;
}

int CMSdbTable::SelectMax(CMSdb* db, const char* column, const char* condition) {
  if (!db || !column || !*column) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!*tableName_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  if (!IsSqlName(column) || !IsSqlName(tableName_)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s] table=[%.64s]", kDbBadKey, column, tableName_);
    return kDbBadKey;
  }
  SqlText sql;
  char* text = nullptr;
  int rc = sql.Finish(sql.Append("SELECT MAX(") && sql.Append(column) && sql.Append(") FROM ") &&
                          sql.Append(tableName_) && sql.AppendWhere(condition),
                      &text);
  if (rc == 0) rc = SetSql(text);
  free(text);
  if (rc == 0) rc = Load(db, 0, 0);
  return rc;
}

// --- System counters ---

int CMSdbSysTable::NextSysId(CMSdb* db, const char* kind, char* out, bool store) {
  if (!db || !kind || !*kind || !out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* condition = nullptr;
  int rc = KindCondition(kind, &condition);
  char candidate[kDbIdSize];
  bool exists = false;
  if (rc == 0) rc = NextCounterId(db, "TM_LASTID_SYS", condition, store, candidate, &exists);
  free(condition);
  if (rc == 0 && store) rc = SetSysLastId(db, kind, candidate, exists);
  if (rc == 0) memcpy(out, candidate, kDbIdSize);
  return rc;
}

int CMSdbSysTable::SetSysLastId(CMSdb* db, const char* kind, const char* value, bool exists) {
  if (!db || !kind || !*kind || !value) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!*prefix_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  char name[kDbPrefixMax + sizeof "TM_LASTID_SYS"];
  strcpy(name, prefix_);
  strcat(name, "TM_LASTID_SYS");
  CMSdbTable counter(prefix_);
  counter.SetTableName(name);
  int rc = counter.SetColumnQuoted("LAST_ID", value);
  if (rc == 0 && exists) {
    char* condition = nullptr;
    rc = KindCondition(kind, &condition);
    if (rc == 0) rc = counter.Update(db, condition);
    free(condition);
  } else if (rc == 0) {
    rc = counter.SetColumnQuoted("TABLE_KIND", kind);
    if (rc == 0) rc = counter.Insert(db);
  }
  return rc;
}
