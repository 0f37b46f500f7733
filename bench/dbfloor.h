/* The floor of one request's database work, shared by the floor programs of
 * the database benchmarks (dbrequest_floor, memorequest_floor): the SQLite
 * calls the layer makes for it, and nothing else. C, header-only; a failure
 * ends the process with a status of its own. */
#ifndef BENCH_DBFLOOR_H
#define BENCH_DBFLOOR_H

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* The view's columns with their metadata in a language (the %s). */
static const char kFloorViewColumns[] =
    "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,b.UNIQ,b.NAME_A,"
    "b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO from ZEMTATM_VIEWCOLMN a,ZEMTATM_COLUMN "
    "b,ZEMTATM_LCOLUMN c where VIEW_ID=? and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and "
    "b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='%s' order by COLSEQNO";
static const char kFloorUser[] = "select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 where ID=?";
static const char kFloorViewSql[] = "select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?";

static sqlite3* FloorOpen(const char* path) {
  sqlite3* db = NULL;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK) {
    exit(4);
  }
  sqlite3_busy_timeout(db, 30000);
  return db;
}

/* Runs sql with bind, reading every name and value; the rows, and their
 * bytes added to *bytes. The value of column of the first row goes to
 * first (size bytes) when first is not null. */
static int FloorQuery(sqlite3* db, const char* sql, const char* bind, size_t* bytes, int column, char* first,
                      size_t size) {
  sqlite3_stmt* st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) exit(5);
  if (bind && sqlite3_bind_text(st, 1, bind, -1, SQLITE_TRANSIENT) != SQLITE_OK) exit(5);
  int rows = 0;
  int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) *bytes += strlen(sqlite3_column_name(st, i));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      const char* text = sqlite3_column_type(st, i) == SQLITE_NULL ? "" : (const char*)sqlite3_column_text(st, i);
      int length = sqlite3_column_type(st, i) == SQLITE_NULL ? 0 : sqlite3_column_bytes(st, i);
      *bytes += (size_t)length;
      if (first && rows == 1 && i == column) snprintf(first, size, "%.*s", length, text);
    }
  }
  if (rc != SQLITE_DONE) exit(5);
  sqlite3_finalize(st);
  return rows;
}

/* Opens the common file in dir, reads the user, opens the user's private
 * file, reads the view's columns (in lang), its SQL and its records, reading
 * every column's name and text; what it read goes to summary. */
static void FloorRequest(const char* dir, const char* user, const char* view, const char* lang, char* summary,
                         size_t size) {
  char path[2200]; /* room for a directory of 1023 bytes and a name */
  snprintf(path, sizeof path, "%s/zemtacom.db", dir);
  sqlite3* common = FloorOpen(path);
  size_t bytes = 0;
  char name[256] = "";
  if (FloorQuery(common, kFloorUser, user, &bytes, 1, name, sizeof name) != 1) exit(6);
  struct stat st;
  snprintf(path, sizeof path, "%s/zemtapri%s.db", dir, user);
  if (stat(path, &st) != 0 || st.st_size == 0) exit(7);
  sqlite3* priv = FloorOpen(path);

  char sql[2048];
  snprintf(sql, sizeof sql, kFloorViewColumns, lang);
  size_t columnBytes = 0;
  int columns = FloorQuery(common, sql, view, &columnBytes, 0, NULL, 0);
  size_t ignored = 0;
  char viewSql[1024] = "";
  if (FloorQuery(common, kFloorViewSql, view, &ignored, 1, viewSql, sizeof viewSql) != 1) exit(8);
  int records = FloorQuery(priv, viewSql, user, &bytes, 0, NULL, 0);
  sqlite3_close(priv);
  sqlite3_close(common);
  snprintf(summary, size, "user=%s columns=%d records=%d bytes=%zu", name, columns, records, bytes + columnBytes);
}

#endif
