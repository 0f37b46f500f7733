// Sections: the list page; the new memo's form and post; the deletion.
#include "examples/memo/memoscreens.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmsdate.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmsioobjapp.h"
#include "cmsbase/cmslist.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbsqlite.h"
#include "cmsdb/cmsdbtable.h"
#include "cmsdb/cmsdbuser.h"
#include "cmsdb/cmsdbview.h"
#include "cmsdb/cmsdbviewcolumn.h"
#include "examples/memo/cmsappmemo.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/comhtmltemplate.h"

namespace {

constexpr char kListPage[] = "zemtamemolist.html";
constexpr char kFormPage[] = "zemtamemoadd.html";
constexpr char kFileColumnType[] = "17";

// "sort" -> the grid column and kind: 1 newest first, 2 oldest first, 3 by
// title. Record ids grow with time and have one width, so their text order
// is their age.
struct SortChoice {
  const char* value;
  const char* column;
  int kind;
};
const SortChoice kSorts[] = {
    {"1", "ID", kDbSortTextDesc},
    {"2", "ID", kDbSortText},
    {"3", kMemoTitleColumn, kDbSortText},
};

const SortChoice& SortOf(const char* value) {
  for (const SortChoice& choice : kSorts) {
    if (strcmp(choice.value, value) == 0) return choice;
  }
  return kSorts[0];
}

// A view column's field by name ("" when missing).
const char* ColumnField(CMSdbTable* columns, int row, const char* name) {
  const char* value = nullptr;
  return columns->GetValueByName(row, name, &value) == 1 ? OrEmpty(value) : "";
}

}  // namespace

// ---------------------------------------------------------------- the list

CMSWnMemoList::CMSWnMemoList(CMSAppMemo* app)
    : CMSWn(app), memo_(app), data_(nullptr), columns_(nullptr), sort_("1") {
  (void)SetPageName(kListPage);
}

CMSWnMemoList::~CMSWnMemoList() { memo_->DeleteObjects(data_, columns_, nullptr); }

int CMSWnMemoList::CheckRequest() {
  CMSdb* db = memo_->GetDatabase();
  int rc = memo_->CreateViewObjects(kMemoViewId, &data_, &columns_, nullptr, nullptr, kAppObjPrivate);
  if (rc != 0) return rc;
  // The view names its table in its columns' TABLE_ID.
  if (columns_->GetRowCount() < 1) {
    CMS_ERROR_LOG(" ret=[%d] vid=[%s]", kErrTableLoad, kMemoViewId);
    return kErrTableLoad;
  }
  CMSdbView views("ZEMTA");
  const char* sql = nullptr;
  rc = data_->SetTable("ZEMTA", ColumnField(columns_, 1, "TABLE_ID"), kDbUserBaseDir);
  if (rc == 0) rc = views.GetViewSql(db, kMemoViewId, &sql);
  if (rc == 0) rc = data_->LoadSql(db, sql, nullptr, 0, 0);
  if (rc != 0) {
    CMS_LOG_RET_DB(rc, db);
    return kErrTableLoad;
  }
  const SortChoice& choice = SortOf(memo_->Param("sort"));
  sort_ = choice.value;
  CMSList sortOrder(4);
  char column[16];
  char kind[16];
  snprintf(column, sizeof column, "%d", data_->FindColumn(choice.column));
  snprintf(kind, sizeof kind, "%d", choice.kind);
  if (data_->GetRowCount() > 1 && (sortOrder.AddText(column, kind) != 0 || data_->Sort(&sortOrder) != 0)) {
    CMS_ERROR_LOG(" ret=[%d] sort=[%s]", kErrTableLoad, sort_);
    return kErrTableLoad;
  }
  return 0;
}

int CMSWnMemoList::SetScreenVariables() {
  char count[16];
  snprintf(count, sizeof count, "%d", data_->GetRowCount());
  // The SELECT named "sort" shows the choice the list was sorted by.
  int rc = SetEscapedVariable("sort", sort_);
  if (rc == 0) rc = SetEscapedVariable("count", count);
  return rc;
}

int CMSWnMemoList::WriteBody() {
  const int columns = columns_->GetRowCount();
  const int rows = data_->GetRowCount();
  int rc = RenderBetween(nullptr, "<!--head_s-->");
  for (int c = 1; rc == 0 && c <= columns; ++c) {
    rc = SetEscapedVariable("colname", ColumnField(columns_, c, "NAME"));
    if (rc == 0) rc = RenderBetween("<!--head_s-->", "<!--head_e-->");
  }
  if (rc == 0) rc = RenderBetween("<!--head_e-->", "<!--row_s-->");
  for (int r = 1; rc == 0 && r <= rows; ++r) {
    const char* id = nullptr;
    rc = data_->GetValueByName(r, "ID", &id) == 1 ? SetEscapedVariable("id", id) : kErrTableLoad;
    if (rc == 0) rc = RenderBetween("<!--row_s-->", "<!--cell_s-->");
    for (int c = 1; rc == 0 && c <= columns; ++c) {
      const char* value = nullptr;
      if (data_->GetValueByName(r, ColumnField(columns_, c, "NAME_A"), &value) != 1) value = "";
      rc = SetEscapedVariable("value", value);
      if (rc != 0) break;
      rc = strcmp(ColumnField(columns_, c, "COLUMN_TYPE"), kFileColumnType) == 0
               ? RenderBetween("<!--fcell_s-->", "<!--fcell_e-->")
               : RenderBetween("<!--cell_s-->", "<!--cell_e-->");
    }
    if (rc == 0) rc = RenderBetween("<!--fcell_e-->", "<!--row_e-->");
  }
  if (rc == 0) rc = RenderBetween("<!--row_e-->", "<!--empty_s-->");
  if (rc == 0 && rows == 0) rc = RenderBetween("<!--empty_s-->", "<!--empty_e-->");
  if (rc == 0) rc = RenderBetween("<!--empty_e-->", nullptr);
  return rc;
}

// ---------------------------------------------------------------- a new memo

CMSWnMemoForm::CMSWnMemoForm(CMSAppMemo* app) : CMSWn(app), memo_(app) { (void)SetPageName(kFormPage); }

int CMSWnMemoForm::Action(char* /*query*/, int /*size*/) {
  const char* title = memo_->Param("title");
  if (!*title) return kMemoNoTitle;
  CMSdb* db = memo_->GetDatabase();
  CMSdbSqlite* sqlite = dynamic_cast<CMSdbSqlite*>(db);
  const char* userId = nullptr;
  if (!sqlite || CMSioObjApp::GetCurrentUserId(&userId) != 0) {
    CMS_LOG_RET(kErrNotAuth);
    return kErrNotAuth;
  }
  const int upload = memo_->UploadIndex("attach");
  // The name the user's browser gave, without any directory it sent along.
  char fileName[kFileNameMax + 1] = "";
  if (upload >= 0) FileNamePart(memo_->Params().fileNames[upload], fileName, sizeof fileName);
  char now[kDateTimeTextSize];
  NowText(now);
  CMSdbData* data = nullptr;
  int rc = memo_->CreateTableObjects(kMemoTableId, &data, nullptr, 0);
  if (rc != 0) return rc;
  char id[kDbIdSize] = "";
  if (rc == 0) rc = data->SetColumnQuoted(kMemoTitleColumn, title);
  if (rc == 0) rc = data->SetColumnQuoted(kMemoTextColumn, memo_->Param("text"));
  if (rc == 0 && *fileName) rc = data->SetColumnQuoted(kMemoFileColumn, fileName);
  if (rc == 0) rc = data->SetColumnQuoted("REGIST_DATE", now);
  if (rc == 0) rc = data->SetColumnQuoted("UPDATE_DATE", now);
  if (rc == 0) rc = data->SetColumnQuoted("UPDATE_USER_ID", userId);
  if (rc == 0) rc = data->InsertNew(db, kMemoTableId, false, id, nullptr);
  CMSString dir;
  // The record's directory is new with the record: a rollback takes it away
  // whole, not only the file column's directory below it.
  if (rc == 0 && *fileName) rc = sqlite->NoteCreatedFiles(kMemoTableName, data->GetAttachmentDir(), id, nullptr);
  if (rc == 0 && *fileName) rc = sqlite->AttachmentPath(data->GetAttachmentDir(), id, kMemoFileColumn, &dir);
  memo_->DeleteObjects(data, nullptr, nullptr);
  if (rc != 0) {
    CMS_LOG_RET_DB(rc, db);
    return rc;
  }
  if (!*fileName) return 0;
  CMSString target;
  Format(&target, "%s/%s", dir.GetText(), kMemoStoredFileName);
  const char* uploaded = memo_->Params().values[upload];
  int moved = MakeParentDirs(target.GetText()) == 0 || errno == EEXIST ? 0 : -1;
  // The upload usually lies on the same file system; when not, it is copied
  // (a copy cut short by a full disk is removed again).
  if (moved == 0 && rename(uploaded, target.GetText()) != 0) {
    moved = errno == EXDEV ? PlatformCopyFile(uploaded, target.GetText(), true) : -1;
  }
  if (moved != 0) {
    const int savedErrno = errno;
    rc = PlatformIsDiskFull(savedErrno) ? kErrDiskFull : kMemoAttachment;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d] path=[%s]", rc, savedErrno, target.GetText());
    return rc;
  }
  return 0;
}

// ---------------------------------------------------------------- deleting

CMSWnMemoDelete::CMSWnMemoDelete(CMSAppMemo* app) : CMSWn(app), memo_(app) {}

int CMSWnMemoDelete::Action(char* /*query*/, int /*size*/) {
  CMSdb* db = memo_->GetDatabase();
  CMSdbData* data = nullptr;
  CMSdbColumn* columns = nullptr;
  // Locked until the request ends: the memo can't change under the delete.
  int rc = memo_->LoadMemo(true, &data, &columns);
  if (rc != 0) {
    if (rc < 0) CMS_LOG_RET_DB(rc, db);
    return rc;
  }
  // With the column metadata the record's attachment directory is
  // scheduled for removal at commit.
  rc = data->DeleteByKey(db, "ID", memo_->Param("id"), columns);
  memo_->DeleteObjects(data, columns, nullptr);
  if (rc < 0) CMS_LOG_RET_DB(rc, db);
  return rc;
}
