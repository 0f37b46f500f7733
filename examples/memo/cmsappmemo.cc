// Sections: construction and dispatch; request parameters; attachments.
#include "examples/memo/cmsappmemo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cmsbase/cmscheck.h"
#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmstext.h"
#include "cmsdb/cmsdbcolumn.h"
#include "cmsdb/cmsdbdata.h"
#include "cmsdb/cmsdbsqlite.h"
#include "examples/memo/memoscreens.h"
#include "tmcom/cgiresponse.h"

namespace {

constexpr size_t kCopyChunk = 65536;

// The content type a download is sent with. Only formats that run no
// script are shown in the browser; everything else is offered for saving.
const char* ContentTypeOf(const char* fileName) {
  static const struct {
    const char* extension;
    const char* type;
  } kShown[] = {{".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}};
  const char* dot = strrchr(fileName, '.');
  for (const auto& shown : kShown) {
    if (dot && EqualIgnoringCase(dot, shown.extension)) return shown.type;
  }
  return "application/octet-stream";
}

}  // namespace

// ---------------------------------------------------------------- dispatch

CMSAppMemo::CMSAppMemo() : posted_(EqualIgnoringCase(EnvOrEmpty("REQUEST_METHOD"), "POST")) {
  (void)programName_.SetText("zemtamemo.exe");
  SetHtmlErrorOutput(true);
}

int CMSAppMemo::Dispatch() {
  const char* command = GetCommand();
  if (!*command || strcmp(command, "list") == 0) {
    CMSWnMemoList page(this);
    return page.Show();
  }
  if (strcmp(command, "new") == 0) {
    CMSWnMemoForm page(this);
    return page.Show();
  }
  const bool confirmed = cgiFindParam("zemtaconfirm", params_.count, params_.names, params_.values) >= 0;
  const bool changes = strcmp(command, "add") == 0 || (strcmp(command, "delete") == 0 && confirmed);
  // The program's own forms post. A GET that would change data comes from
  // a link or an image, perhaps on another site's page, which an older
  // browser loads with the user's cookie and without a header naming the
  // page's site: such a request is no form of this program.
  if (changes && !posted_) {
    CMS_ERROR_LOG(" cmd=[%s] method=[GET]", command);
    return kMemoUnknownCommand;
  }
  if (strcmp(command, "add") == 0) {
    CMSWnMemoForm form(this);
    return form.ProcessForm();
  }
  if (strcmp(command, "file") == 0) return SendAttachment();
  if (strcmp(command, "delete") == 0) {
    // The confirmation page posts the request again with "zemtaconfirm".
    if (!confirmed) return kMemoConfirmDelete;
    CMSWnMemoDelete form(this);
    return form.ProcessForm();
  }
  CMS_ERROR_LOG(" cmd=[%s]", command);
  return kMemoUnknownCommand;
}

int CMSAppMemo::OutputError(int code, char pageArg, const char* pageArg1, const char* pageArg2) {
  if (code == kErrNotAuth && pageArg1 == nullptr) pageArg1 = kMemoLoginPage;
  return CMSAppCgi::OutputError(code, pageArg, pageArg1, pageArg2);
}

// ---------------------------------------------------------------- parameters

int CMSAppMemo::UploadIndex(const char* name) const {
  int i = cgiFindParam(name, params_.count, params_.names, params_.values);
  if (i < 0 || !params_.fileNames || !params_.fileNames[i] || !*params_.fileNames[i]) return -1;
  return i;
}

// ---------------------------------------------------------------- attachments

int CMSAppMemo::LoadMemo(bool lock, CMSdbData** data, CMSdbColumn** columns) {
  const char* id = Param("id");
  if (!IsRecordId(id)) {
    CMS_ERROR_LOG(" id=[%s]", id);
    return kMemoNotFound;
  }
  int rc = CreateTableObjects(kMemoTableId, data, columns, 0);
  if (rc != 0) return rc;
  // The object reads only the session user's records: another user's id
  // finds nothing.
  rc = (*data)->LoadByKey(GetDatabase(), id, "ID", lock);
  if (rc == 0 && (*data)->GetRowCount() < 1) rc = kMemoNotFound;
  if (rc != 0) {
    DeleteObjects(*data, columns ? *columns : nullptr, nullptr);
    *data = nullptr;
    if (columns) *columns = nullptr;
  }
  return rc;
}

int CMSAppMemo::SendAttachment() {
  CMSdbData* data = nullptr;
  int rc = LoadMemo(false, &data, nullptr);
  if (rc != 0) return rc;
  const char* id = Param("id");
  const char* name = nullptr;
  if (data->GetValueByName(1, kMemoFileColumn, &name) != 1 || !name || !*name) rc = kMemoNotFound;
  CMSString path;
  CMSdbSqlite* sqlite = dynamic_cast<CMSdbSqlite*>(GetDatabase());
  if (rc == 0) rc = sqlite ? sqlite->AttachmentPath(data->GetAttachmentDir(), id, kMemoFileColumn, &path) : kErrDbOpen;
  if (rc == 0 && (path.Append("/") != 0 || path.Append(kMemoStoredFileName) != 0)) rc = kErrNoMemory;
  int fd = rc == 0 ? open(path.GetText(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (rc == 0 && fd < 0) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d] path=[%s]", kMemoAttachment, errno, path.GetText());
    rc = kMemoAttachment;
  }
  if (rc != 0) {
    DeleteObjects(data, nullptr, nullptr);
    return rc;
  }
  // The browser must take the type as it is said, never guess a script;
  // the user's file is kept by no cache.
  WriteOut("X-Content-Type-Options: nosniff\n");
  WriteNoStoreHeader();
  (void)WriteDownloadHeaders(ContentTypeOf(name), name);
  DeleteObjects(data, nullptr, nullptr);
  char buffer[kCopyChunk];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || WriteOutBytes(buffer, static_cast<size_t>(n)) != 0) break;
  }
  close(fd);
  // The headers are out: whatever happens now, the answer is this file.
  return kFinished;
}
