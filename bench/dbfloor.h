/* The SQLite calls the floor programs of the database benchmarks make
 * (dbrequest_floor, memorequest_floor): open a file, and run a statement
 * reading every column's name and text, as the layer does for a request.
 * C, header-only; a failure ends the process with a status of its own. */
#ifndef BENCH_DBFLOOR_H
#define BENCH_DBFLOOR_H

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

#endif
