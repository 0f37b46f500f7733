// CMSdbTable, part one: what a statement is built from (table name, template,
// parameters, column values) and the builders and writers. Loading and the
// grid are in cmsdbtableload.cc, sorting in cmsdbtablesort.cc, MoveRows in
// cmsdbtablemove.cc, record numbering in cmsdbid.cc.
#include "cmsdb/cmsdbtable.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdb.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtext.h"

namespace {

// At most size - 1 bytes of text (null: "") into out, NUL-terminated.
void CopyCut(char* out, size_t size, const char* text) {
  // A null text becomes "" and strnlen stops at size - 1 bytes, so longer text is cut: with size
  // 8, "ABCDEFGHIJ" is stored as "ABCDEFG" plus the terminator.
  text = OrEmpty(text);
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// Delegates with a null prefix, which CopyCut turns into an empty prefix.
CMSdbTable::CMSdbTable() : CMSdbTable(nullptr) {}

CMSdbTable::CMSdbTable(const char* prefix)
    : params_(nullptr),
      columns_(nullptr),
      rows_(nullptr),
      rowCount_(0),
      prefix_(),
      tableName_(),
      sql_(nullptr),
      paramEscape_(0),
      lastRow_(-1),
      rowsCapacity_(0) {
  // The prefix is copied into the fixed buffer and cut to fit, so the object never points at the
  // caller's string.
  CopyCut(prefix_, sizeof prefix_, prefix);
}

// The object owns the parameter and column lists, the loaded rows and the template; sql_ comes
// from strdup, so it is released with free.
CMSdbTable::~CMSdbTable() {
  delete params_;
  delete columns_;
  FreeRows(rows_);
  free(sql_);
}

void CMSdbTable::SetTableName(const char* name) {
  CopyCut(tableName_, sizeof tableName_, name);
}

// The old template is freed before anything else, so a null argument or a failed strdup leaves no
// template and BuildSql then returns kDbNotReady.
int CMSdbTable::SetSql(const char* sql) {
  free(sql_);
  sql_ = nullptr;
  if (!sql) return 0;
  sql_ = strdup(sql);
  if (!sql_) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  return 0;
}

// A negative position sets or clears every flag at once; positions at or above kDbParamFlags are
// ignored. For example, position 3 with escape true sets bit 8.
void CMSdbTable::SetParamEscape(int position, bool escape) {
  if (position < 0) {
    paramEscape_ = escape ? ~uint64_t{0} : 0;
  } else if (position < kDbParamFlags) {
    uint64_t bit = uint64_t{1} << position;
    paramEscape_ = escape ? (paramEscape_ | bit) : (paramEscape_ & ~bit);
  }
}

// Each call replaces the previous parameters. A null argument is stored as "". When a position's
// escape flag is set, quotes are doubled into a buffer of 2 * length + 1 bytes, so "O'N" (3 bytes)
// becomes "O''N" inside 7 bytes.
int CMSdbTable::SetParams(int count, ...) {
  if (params_ && params_->Count() > 0) (void)params_->RemoveAll(nullptr);
  if (!params_ && count < 1) return 0;
  if (!params_) {
    params_ = new (std::nothrow) CMSList(count);
    if (!params_) {
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
  }
  va_list args;
  va_start(args, count);
  int rc = 0;
  // The loop stops at the first failure, and the break still reaches va_end.
  for (int i = 0; i < count && rc == 0; ++i) {
    const char* text = OrEmpty(va_arg(args, const char*));
    bool escape = i < kDbParamFlags && (paramEscape_ >> i & 1) != 0;
    char* escaped = escape ? static_cast<char*>(malloc(2 * strlen(text) + 1)) : nullptr;
    if (escape && !escaped) {
      rc = kDbNoMemory;
      break;
    }
    if (escaped) EscapeQuotes(text, escaped);
    if (params_->AddText(nullptr, escaped ? escaped : text) != 0) rc = kDbNoMemory;
    free(escaped);
  }
  va_end(args);
  if (rc != 0) CMS_LOG_RET(rc);
  return rc;
}

// The name is checked with IsSqlName because BuildInsert and BuildUpdate write it into the
// statement text unquoted.
int CMSdbTable::SetColumn(const char* name, const char* value) {
  if (!name || !*name) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!IsSqlName(name)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%.64s]", kDbBadKey, name);
    return kDbBadKey;
  }
  if (!columns_) {
    columns_ = new (std::nothrow) CMSList(16);
    if (!columns_) {
      CMS_LOG_RET(kDbNoMemory);
      return kDbNoMemory;
    }
  } else if (columns_->Count() > 0 && !value) {
    (void)columns_->RemoveAll(name);
    return 0;
  }
  // The length includes the terminator, so "'a'" is stored as 4 bytes. An existing name is updated
  // in place, so the statement keeps the order in which columns were first set.
  int length = value ? static_cast<int>(strlen(value)) + 1 : 0;
  for (int i = 0; i < columns_->Count(); ++i) {
    const char* key = nullptr;
    if (columns_->KeyAt(i, &key) == 0 && key && strcmp(key, name) == 0) {
      int rc = columns_->UpdateAt(value, length, i);
      if (rc != 0) CMS_LOG_RET(rc);
      return rc;
    }
  }
  int rc = columns_->Add(name, value, length);
  if (rc != 0) CMS_LOG_RET(rc);
  return rc;
}

int CMSdbTable::SetColumnQuoted(const char* name, const char* value) {
  if (!value) return SetColumn(name, nullptr);
  size_t n = strlen(value);
  // Room for every quote doubled (2n), the two enclosing quotes and the terminator: "it's" becomes
  // "'it''s'", 8 bytes inside an 11-byte buffer.
  char* quoted = static_cast<char*>(malloc(2 * n + 3));
  if (!quoted) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  quoted[0] = '\'';
  EscapeQuotes(value, quoted + 1);
  strcat(quoted, "'");
  int rc = SetColumn(name, quoted);
  free(quoted);
  return rc;
}

int CMSdbTable::SetColumnIfGiven(const char* name, const char* value) {
  // A null value leaves the column as it is, whereas SetColumn with null would remove it.
  return value ? SetColumnQuoted(name, value) : 0;
}

int CMSdbTable::SetNumberIfGiven(const char* name, const char* value) {
  if (!value) return 0;
  // A bare value stands in the statement as it is.
  if (*value && !IsSqlNumber(value)) {
    CMS_ERROR_LOG(" ret=[%d] column=[%s] value=[%.64s]", kDbBadKey, OrEmpty(name), value);
    return kDbBadKey;
  }
  return SetColumn(name, value);
}

void CMSdbTable::ClearColumns() {
  // Only the entries are removed; the list stays allocated for the next SetColumn.
  if (columns_) (void)columns_->RemoveAll(nullptr);
}

int CMSdbTable::SetBindParam(const char* text) {
  if (bindParam_.SetText(text) != 0) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  return 0;
}

// --- Building statements ---

int CMSdbTable::BuildSql(char** out) {
  // The buffer size is the template length plus every parameter's length, which is enough because
  // each replaced "%s" frees two bytes. The result starts with kDbSqlLead spaces, and the caller
  // releases it with free.
  if (!sql_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  if (!out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  size_t length = strlen(sql_);
  int nParams = params_ ? params_->Count() : 0;
  for (int i = 0; i < nParams; ++i) {
    void* text = nullptr;
    if (params_->DataAt(i, &text) == 0 && text) length += strlen(static_cast<const char*>(text));
  }
  char* built = static_cast<char*>(malloc(length + kDbSqlLead + 2));
  if (!built) {
    CMS_LOG_RET(kDbNoMemory);
    return kDbNoMemory;
  }
  memset(built, ' ', kDbSqlLead);
  char* w = built + kDbSqlLead;
  int next = 0;
  for (const char* r = sql_; *r;) {
    // Markers are replaced in the template only; parameter texts are
    // copied as they are, never scanned for markers themselves.
    if (r[0] == '%' && r[1] == 's' && next < nParams) {
      void* text = nullptr;
      if (params_->DataAt(next++, &text) == 0 && text) {
        size_t n = strlen(static_cast<const char*>(text));
        memcpy(w, text, n);
        w += n;
      }
      r += 2;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  *out = built;
  return 0;
}

// The table name also goes into the statement unquoted, so an empty name means not ready and a
// name that fails IsSqlName is rejected.
int CMSdbTable::CheckTableName() const {
  if (!*tableName_) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  if (!IsSqlName(tableName_)) {
    CMS_ERROR_LOG(" ret=[%d] table=[%.64s]", kDbBadKey, tableName_);
    return kDbBadKey;
  }
  return 0;
}

namespace {

// What INSERT and UPDATE texts need besides the table name: somewhere to go
// and column values.
int CheckColumnWrite(char** out, const CMSList* columns) {
  if (!out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  if (!columns || columns->Count() == 0) {
    CMS_LOG_RET(kDbNotReady);
    return kDbNotReady;
  }
  return 0;
}

}  // namespace

// Names and values follow the list order, and an empty or missing value becomes NULL: columns
// A="1" and B="" on table T give "INSERT INTO T (A,B) VALUES (1,NULL)".
int CMSdbTable::BuildInsert(char** out) {
  int rc = CheckColumnWrite(out, columns_);
  if (rc == 0) rc = CheckTableName();
  if (rc != 0) return rc;
  SqlText text;
  // Each append is chained through ok, so after the first failure nothing more is appended and
  // Finish receives false.
  bool ok = text.Append("INSERT INTO ") && text.Append(tableName_) && text.Append(" (");
  for (int i = 0; ok && i < columns_->Count(); ++i) {
    const char* name = nullptr;
    ok = columns_->KeyAt(i, &name) == 0 && (i == 0 || text.Append(",")) && text.Append(name);
  }
  ok = ok && text.Append(") VALUES (");
  for (int i = 0; ok && i < columns_->Count(); ++i) {
    void* value = nullptr;
    ok = columns_->DataAt(i, &value) == 0 && (i == 0 || text.Append(","));
    const char* v = static_cast<const char*>(value);
    ok = ok && text.Append(v && *v ? v : "NULL");
  }
  ok = ok && text.Append(")");
  return text.Finish(ok, out);
}

// Works like BuildInsert but writes name=value pairs; an empty value becomes lowercase null, and
// the condition is added through AppendWhere.
int CMSdbTable::BuildUpdate(char** out, const char* condition) {
  int rc = CheckColumnWrite(out, columns_);
  if (rc == 0) rc = CheckTableName();
  if (rc != 0) return rc;
  SqlText text;
  bool ok = text.Append("UPDATE ") && text.Append(tableName_) && text.Append(" SET ");
  for (int i = 0; ok && i < columns_->Count(); ++i) {
    const char* name = nullptr;
    void* value = nullptr;
    ok = columns_->KeyAt(i, &name) == 0 && columns_->DataAt(i, &value) == 0;
    const char* v = static_cast<const char*>(value);
    ok = ok && (i == 0 || text.Append(",")) && text.Append(name) && text.Append("=") &&
         text.Append(v && *v ? v : "null");
  }
  ok = ok && text.AppendWhere(condition);
  return text.Finish(ok, out);
}

// Unlike the other builders it needs no column values, only a table name and an output pointer.
int CMSdbTable::BuildDelete(char** out, const char* condition) {
  if (!out) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  int rc = CheckTableName();
  if (rc != 0) return rc;
  SqlText text;
  bool ok = text.Append("DELETE FROM ") && text.Append(tableName_) && text.AppendWhere(condition);
  return text.Finish(ok, out);
}

// --- Writing ---

void CMSdbTable::NoteLastDbError(int code, bool writing) {
  // kDbBusy is always recorded. The no-update, constraint and foreign-key codes are recorded only
  // for writes, so a Delete, which passes false, leaves them out; every other code leaves the last
  // error unchanged.
  if (code == kDbBusy ||
      (writing && (code == kDbNoUpdate || code == kDbConstraint || code == kDbForeignKey))) {
    SetLastDbError(code);
  }
}

int CMSdbTable::Insert(CMSdb* db) {
  if (!db) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* sql = nullptr;
  int rc = BuildInsert(&sql);
  if (rc != 0) return rc;
  // Inserts never bind a parameter, and the built text is freed whatever Execute returns.
  rc = db->Execute(sql, nullptr);
  free(sql);
  NoteLastDbError(rc, true);
  return rc;
}

int CMSdbTable::Update(CMSdb* db, const char* condition) {
  if (!db) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* sql = nullptr;
  int rc = BuildUpdate(&sql, condition);
  if (rc != 0) return rc;
  // bindParam_ is bound only when set and non-empty; it stays in place for later Update calls
  // until SetBindParam changes it.
  rc = db->Execute(sql, bindParam_.IsEmpty() ? nullptr : bindParam_.GetText());
  free(sql);
  NoteLastDbError(rc, true);
  return rc;
}

// A Delete with nothing to bind.
int CMSdbTable::Delete(CMSdb* db, const char* condition) { return DeleteBound(db, condition, nullptr); }

int CMSdbTable::DeleteBound(CMSdb* db, const char* condition, const char* bind) {
  if (!db) {
    CMS_LOG_RET(kDbNoArg);
    return kDbNoArg;
  }
  char* sql = nullptr;
  int rc = BuildDelete(&sql, condition);
  if (rc != 0) return rc;
  rc = db->Execute(sql, bind);
  free(sql);
  NoteLastDbError(rc, false);
  return rc;
}

// Returns null when db is not a CMSdbSqlite.
CMSdbSqlite* CMSdbTable::SqliteOf(CMSdb* db) { return dynamic_cast<CMSdbSqlite*>(db); }

// --- Free helpers ---

void EscapeQuotes(const char* source, char* destination) {
  // The destination needs 2 * strlen(source) + 1 bytes, because every quote is doubled; a null
  // source writes "".
  if (!destination) return;
  for (const char* r = OrEmpty(source); *r; ++r) {
    if (*r == '\'') *destination++ = '\'';
    *destination++ = *r;
  }
  *destination = '\0';
}

// A null text counts as having no quote.
bool HasQuote(const char* text) { return text && strchr(text, '\'') != nullptr; }
