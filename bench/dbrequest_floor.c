/* The floor of one request's database work: the SQLite calls the layer makes
 * for it (dbrequest_layer), and nothing else; prints what it read as
 * dbrequest_layer does.
 *
 *   dbrequest_floor DBDIR USER VIEW LANG */
#include "dbfloor.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char summary[512];
  FloorRequest(argv[1], argv[2], argv[3], argv[4], summary, sizeof summary);
  printf("%s\n", summary);
  return 0;
}
