/* The floor of one request's database work: the SQLite calls the layer makes
 * for it (dbrequest_layer), and nothing else. Opens the common file, reads
 * the user, opens the user's private file, reads the view's columns, its SQL
 * and its records, reading every column's name and text; prints what it
 * read as dbrequest_layer does.
 *
 *   dbrequest_floor DBDIR USER VIEW LANG */
#include <stdio.h>
#include <sys/stat.h>

#include "dbfloor.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char path[1024];
  snprintf(path, sizeof path, "%s/zemtacom.db", argv[1]);
  sqlite3* common = FloorOpen(path);
  size_t bytes = 0;
  char name[256] = "";
  if (FloorQuery(common, kFloorUser, argv[2], &bytes, 1, name, sizeof name) != 1) {
    return 6;
  }
  struct stat st;
  snprintf(path, sizeof path, "%s/zemtapri%s.db", argv[1], argv[2]);
  if (stat(path, &st) != 0 || st.st_size == 0) return 7;
  sqlite3* priv = FloorOpen(path);

  char sql[2048];
  snprintf(sql, sizeof sql, kFloorViewColumns, argv[4]);
  size_t columnBytes = 0;
  int columns = FloorQuery(common, sql, argv[3], &columnBytes, 0, NULL, 0);
  size_t ignored = 0;
  char viewSql[1024] = "";
  if (FloorQuery(common, kFloorViewSql, argv[3], &ignored, 1, viewSql, sizeof viewSql) != 1) {
    return 8;
  }
  int records = FloorQuery(priv, viewSql, argv[2], &bytes, 0, NULL, 0);
  sqlite3_close(priv);
  sqlite3_close(common);
  printf("user=%s columns=%d records=%d bytes=%zu\n", name, columns, records, bytes + columnBytes);
  return 0;
}
