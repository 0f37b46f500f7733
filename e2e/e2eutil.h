// Helpers of the end-to-end tests that run the built programs as a web
// server runs them: where the programs and the sample installation are, and
// who the programs run as (the server user www-data when the tests run as
// root, as under a production server; else whoever runs the tests).
#ifndef E2E_E2EUTIL_H
#define E2E_E2EUTIL_H

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testutil/testutil.h"

namespace e2e {

namespace fs = std::filesystem;

// A program of the build, by its path below the build directory.
inline std::string BuiltProgram(const std::string& relative) { return testutil::BinaryDir() + "/" + relative; }

// The program the web server starts as "zemtajsxml.exe".
inline std::string ProgramPath() { return BuiltProgram("zemtajsxml/zemtajsxml.exe"); }

inline std::string SampleDir() { return testutil::SourceDir() + "/sample"; }

// The unprivileged user web servers run CGI programs as.
constexpr char kServerUser[] = "www-data";

// Exit statuses of the forked child before the program runs.
constexpr int kChildSetupFailed = 120;  // standard streams or working directory
constexpr int kChildExecFailed = 121;   // the program could not be started
constexpr int kChildDropFailed = 122;   // the server user could not be taken on

// Who the program runs as: the server user when the tests run as root and
// that user exists; otherwise (not root) whoever runs the tests.
struct ProgramUser {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

inline const ProgramUser& TheProgramUser() {
  static const ProgramUser user = [] {
    ProgramUser u;
    const struct passwd* pw = geteuid() == 0 ? getpwnam(kServerUser) : nullptr;
    if (pw != nullptr) {
      u.drop = true;
      u.uid = pw->pw_uid;
      u.gid = pw->pw_gid;
    }
    return u;
  }();
  return user;
}

// In the forked child, before exec: become the server user for good (groups
// first, the user last, as only root may change them).
inline bool DropToProgramUser() {
  const ProgramUser& user = TheProgramUser();
  if (!user.drop) return true;
  return setgroups(1, &user.gid) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 && setuid(0) != 0;
}

// Hands dir and everything below it to the program's user, links themselves
// included and never followed, as an installation's share belongs to the
// server user.
inline void GiveToProgramUser(const std::string& dir) {
  const ProgramUser& user = TheProgramUser();
  std::error_code ec;
  if (!user.drop || !fs::is_directory(fs::symlink_status(dir, ec))) return;
  EXPECT_EQ(lchown(dir.c_str(), user.uid, user.gid), 0) << dir;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    EXPECT_EQ(lchown(it->path().c_str(), user.uid, user.gid), 0) << it->path();
}

}  // namespace e2e

#endif
