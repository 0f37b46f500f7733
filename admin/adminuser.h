// zemtaadmin add-user and delete-user: the user directory of an installation
// (table 000000000011 of the common file) through the database layer's
// CMSdbUser, as the product's own user administration would change it:
//   - add-user [--name NAME] [--login ID] [--mail ADDRESS] PROGRAM_DIR makes
//     a user with a new id, the display name, the login id and mail address
//     checked by the directory's rules, and the user's private database
//     copied from the template; the new id is the one line said on out;
//   - delete-user USER_ID PROGRAM_DIR removes a user; the user's private
//     database and directories go with the commit, the user's password
//     with it;
//   - set-password [--password-file FILE] USER_ID PROGRAM_DIR keeps the
//     Argon2id hash of a login password (standard input, or the file; never
//     the command line) for the login program's local backend
//     (cmsdb/cmsdbpassword.h); add-user takes one with --password-stdin or
//     --password-file.
// Run as root, they act as the owner of the share (AdminBecomeShareOwner).
// Single-threaded; no state between calls.
#ifndef ADMIN_ADMINUSER_H
#define ADMIN_ADMINUSER_H

#include <cstdio>

#include "admin/admincommand.h"

extern const AdminCommand kAddUserCommand;
extern const AdminCommand kDeleteUserCommand;
extern const AdminCommand kSetPasswordCommand;

int RunAddUser(int argc, char** argv, FILE* out, FILE* err);
int RunDeleteUser(int argc, char** argv, FILE* out, FILE* err);
int RunSetPassword(int argc, char** argv, FILE* out, FILE* err);

#endif
