/* The floor of one request of the example program's memo list: the SQLite
 * work of the request (dbrequest_floor's) and the program's answer written
 * from a file, headers and page as the program wrote them; nothing else.
 *
 *   memorequest_floor DBDIR USER VIEW LANG ANSWER
 *
 * Run as CGI (no arguments), it takes the five from the lines of the file
 * "floor.args" in its working directory. */
#include <fcntl.h>
#include <unistd.h>

#include "dbfloor.h"

int main(int argc, char** argv) {
  static char args[5][1024];
  if (argc == 1) {
    FILE* in = fopen("floor.args", "r");
    if (!in) return 2;
    for (int i = 0; i < 5; ++i) {
      if (!fgets(args[i], sizeof args[i], in)) return 2;
      args[i][strcspn(args[i], "\n")] = '\0';
    }
    fclose(in);
  } else if (argc == 6) {
    for (int i = 0; i < 5; ++i) snprintf(args[i], sizeof args[i], "%s", argv[i + 1]);
  } else {
    return 2;
  }
  char summary[512];
  FloorRequest(args[0], args[1], args[2], args[3], summary, sizeof summary);
  static char answer[1 << 20];
  int fd = open(args[4], O_RDONLY);
  if (fd < 0) return 9;
  ssize_t n = read(fd, answer, sizeof answer);
  close(fd);
  if (n <= 0 || n == (ssize_t)sizeof answer) return 9;
  return write(1, answer, (size_t)n) == n ? 0 : 10;
}
