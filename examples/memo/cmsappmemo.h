// CMSAppMemo: the example program "zemtamemo.exe", a per-user list of memos.
// It keeps the framework's general request flow: every request decodes the
// request, opens the database, authenticates the session user, attaches the
// user's private database (made from the template on first use) and
// dispatches on the command. Memos live in the private data table
// 000000000021 (title, text, an attachment file), listed through the view
// "1j0537difsoy" and its column metadata.
//
// Commands ("cmd", else "pg"):
//   list (or none)  the list screen, sorted by "sort" (1 newest, 2 oldest, 3 title)
//   new             the form for a new memo
//   add             the form's post: a new record, its attachment moved into
//                   the record's attachment directory; redirect to the list
//   file            the attachment of memo "id", under its original name
//   delete          memo "id": first a confirmation page, then (with
//                   "zemtaconfirm") the deletion, whose attachment goes only
//                   when the request commits; redirect to the list
// "add" and the confirmed "delete" change data and are taken only as POST.
// Every failure answers a message page in the user's language; a request
// without a session (-10011) the page "zemtamsglogin.html", which leads to
// the login program (zemtalogin.exe, which then comes back here). Every
// screen has the logout form, a post to zemtalogin.exe.
//
// The object lives on the entry point's stack for one request;
// single-threaded.
#ifndef EXAMPLES_MEMO_CMSAPPMEMO_H
#define EXAMPLES_MEMO_CMSAPPMEMO_H

#include "cmsappcgi/cmsappcgi.h"

// The memo table, its view and the names of its columns.
constexpr char kMemoTableId[] = "000000000021";
constexpr char kMemoTableName[] = "ZEMTA_TBL000000000021";
constexpr char kMemoViewId[] = "1j0537difsoy";
constexpr char kMemoTitleColumn[] = "COL000000001";
constexpr char kMemoTextColumn[] = "COL000000002";
constexpr char kMemoFileColumn[] = "COL000000003";
// An attachment is kept as this file in its record's file-column directory;
// the name the user gave it is the column's value.
constexpr char kMemoStoredFileName[] = "data";
// The message page of a request without a session: a link to the login.
constexpr char kMemoLoginPage[] = "zemtamsglogin.html";

// Answers of the program. Positive codes are messages for the user (no
// report file); negative ones failures.
constexpr int kMemoConfirmDelete = 30001;   // kind "c": a confirmation page
constexpr int kMemoNoTitle = 30002;         // a memo needs a title
constexpr int kMemoNotFound = 30003;        // no such memo of this user
constexpr int kMemoUnknownCommand = 30004;  // a command the program does not know
constexpr int kMemoAttachment = -30010;     // the attachment could not be stored or read

class CMSAppMemo : public CMSAppCgi {
 public:
  CMSAppMemo();

  [[nodiscard]] int Dispatch() override;
  // Not logged in (-10011): the message page that leads to the login.
  [[nodiscard]] int OutputError(int code, char pageArg, const char* pageArg1, const char* pageArg2) override;

  // Index of the upload named name with a client file name, or -1.
  int UploadIndex(const char* name) const;
  // The session user's memo named by the parameter "id", loaded into a new
  // data object *data (with the table's column metadata in *columns when
  // columns is given), under the write lock when lock: 0, kMemoNotFound
  // (an id that is none, or no such memo of this user), or the layer's
  // code. On 0 the caller releases the objects with DeleteObjects; on a
  // failure there are none.
  [[nodiscard]] int LoadMemo(bool lock, CMSdbData** data, CMSdbColumn** columns);

 private:
  [[nodiscard]] int SendAttachment();

  // Whether the request came as a POST. Read before the request is decoded:
  // decoding a multipart form with a query string sets REQUEST_METHOD to
  // GET for the rest of the process.
  bool posted_;
};

#endif
