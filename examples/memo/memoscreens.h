// The screens of the memo program (see cmsappmemo.h): the list page, the
// form for a new memo with its post, and the deletion's post. Each is a
// CMSWn constructed on the stack for one request.
//
// The list page "zemtamemolist.html" repeats sections of its template: one
// "<!--head_s-->" ... "<!--head_e-->" per view column (variable "colname"),
// and per memo the row "<!--row_s-->" ... "<!--cell_s-->", one cell per
// view column ("<!--cell_s-->" ... "<!--cell_e-->", or for the file column
// "<!--fcell_s-->" ... "<!--fcell_e-->"; variable "value"), the row's end up
// to "<!--row_e-->" (variable "id"); the lines between "<!--empty_s-->" and
// "<!--empty_e-->" only when there is no memo. Every value from the database
// or the request is set with mode 1 (escaped).
#ifndef EXAMPLES_MEMO_MEMOSCREENS_H
#define EXAMPLES_MEMO_MEMOSCREENS_H

#include "cmsappcgi/cmswn.h"

class CMSAppMemo;
class CMSdbData;
class CMSdbViewColumn;

class CMSWnMemoList : public CMSWn {
 public:
  explicit CMSWnMemoList(CMSAppMemo* app);
  ~CMSWnMemoList() override;

  // Loads the user's memos through the view, sorted by "sort".
  [[nodiscard]] int CheckRequest() override;
  [[nodiscard]] int SetScreenVariables() override;
  [[nodiscard]] int WriteBody() override;

 private:
  CMSAppMemo* memo_;
  CMSdbData* data_;
  CMSdbViewColumn* columns_;
  const char* sort_;
};

// "new": the empty form; "add": its post.
class CMSWnMemoForm : public CMSWn {
 public:
  explicit CMSWnMemoForm(CMSAppMemo* app);

  // Inserts the memo and moves its attachment into the record's directory.
  [[nodiscard]] int Action(char* query, int size) override;

 private:
  CMSAppMemo* memo_;
};

// "delete" once confirmed.
class CMSWnMemoDelete : public CMSWn {
 public:
  explicit CMSWnMemoDelete(CMSAppMemo* app);

  // Deletes memo "id" of the user; its attachment goes when the request commits.
  [[nodiscard]] int Action(char* query, int size) override;

 private:
  CMSAppMemo* memo_;
};

#endif
