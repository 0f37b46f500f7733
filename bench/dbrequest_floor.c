/* The floor of one request's database work: the SQLite calls the layer makes
 * for it (dbrequest_layer), and nothing else. Opens the common file, reads
 * the user, opens the user's private file, reads the view's columns, its SQL
 * and its records, reading every column's name and text; prints what it
 * read as dbrequest_layer does.
 *
 *   dbrequest_floor DBDIR USER VIEW LANG */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static const char kViewColumns[] =
    "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,b.UNIQ,b.NAME_A,"
    "b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO from ZEMTATM_VIEWCOLMN a,ZEMTATM_COLUMN "
    "b,ZEMTATM_LCOLUMN c where VIEW_ID=? and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and "
    "b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='%s' order by COLSEQNO";

static sqlite3* Open(const char* path) {
  sqlite3* db = NULL;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK) {
    exit(4);
  }
  sqlite3_busy_timeout(db, 30000);
  return db;
}

/* Runs sql with bind, reading every name and value; the rows, and their
 * bytes added to *bytes. The first value of the first row goes to first
 * (size bytes) when first is not null. */
static int Query(sqlite3* db, const char* sql, const char* bind, size_t* bytes, int column, char* first,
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

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char path[1024];
  snprintf(path, sizeof path, "%s/zemtacom.db", argv[1]);
  sqlite3* common = Open(path);
  size_t bytes = 0;
  char name[256] = "";
  if (Query(common, "select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 where ID=?", argv[2],
            &bytes, 1, name, sizeof name) != 1) {
    return 6;
  }
  struct stat st;
  snprintf(path, sizeof path, "%s/zemtapri%s.db", argv[1], argv[2]);
  if (stat(path, &st) != 0 || st.st_size == 0) return 7;
  sqlite3* priv = Open(path);

  char sql[2048];
  snprintf(sql, sizeof sql, kViewColumns, argv[4]);
  size_t columnBytes = 0;
  int columns = Query(common, sql, argv[3], &columnBytes, 0, NULL, 0);
  size_t ignored = 0;
  char viewSql[1024] = "";
  if (Query(common, "select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?", argv[3], &ignored, 1, viewSql,
            sizeof viewSql) != 1) {
    return 8;
  }
  int records = Query(priv, viewSql, argv[2], &bytes, 0, NULL, 0);
  sqlite3_close(priv);
  sqlite3_close(common);
  printf("user=%s columns=%d records=%d bytes=%zu\n", name, columns, records, bytes + columnBytes);
  return 0;
}
