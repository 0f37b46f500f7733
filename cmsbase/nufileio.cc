// Sections: the setting-file reader (ParseSettingText and its line rules);
// the writer's record encoding; NUFileIO's file operations; its lock
// operations.
#include "cmsbase/nufileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "cmsbase/fileutil.h"

namespace {

constexpr size_t kReadChunk = 65536;
constexpr int kSuffixedPathSize = kIoPathSize + 3;  // a path plus ".lk" or ".bk"

// The lock file beside a data file: its path followed by ".lk".
void LockPathOf(const char* path, char (&out)[kSuffixedPathSize]) {
  snprintf(out, sizeof out, "%s%s", path ? path : "", ".lk");
}

// ---------------------------------------------------------------- reader

size_t TrimmedLength(const char* text, size_t length) {
  while (length > 0 && IsLineBlank(text[length - 1])) --length;
  return length;
}

// Continuation text waits here and goes to the object in one AppendToLast
// before the next record (or at the end), so a long value is joined once
// instead of being copied again for every piece.
class SettingReader {
 public:
  explicit SettingReader(CMSio* object) : object_(object) {}

  int Run(const char* data, size_t length);

 private:
  int LinePiece(const char* text, size_t length);
  void ContinuationPiece(const char* text, size_t length);
  int Flush();

  CMSio* object_;
  std::string pending_;
  std::string key_;
  std::string value_;
};

int SettingReader::Flush() {
  if (pending_.empty()) return kOk;
  int rc = object_->AppendToLast(pending_.c_str());
  pending_.clear();
  return rc == kIoNoLast ? kOk : rc;
}

// A piece after the first of an overlong line.
void SettingReader::ContinuationPiece(const char* text, size_t length) {
  const char* semicolon = static_cast<const char*>(memchr(text, ';', length));
  if (semicolon && memchr(text, '\t', static_cast<size_t>(semicolon - text))) {
    length = static_cast<size_t>(semicolon - text);
  }
  pending_.append(text, TrimmedLength(text, length));
}

// The first piece of a line, its line feed removed.
int SettingReader::LinePiece(const char* text, size_t length) {
  if (length == 0) return kOk;
  if (text[0] == '\t') {
    // "\t" adds a line feed; "\t  " adds nothing; "\tmore " adds "\nmore".
    size_t start = pending_.size();
    pending_ += '\n';
    pending_.append(text + 1, length - 1);
    if (length > 1) {
      size_t kept = TrimmedLength(pending_.data() + start, pending_.size() - start);
      pending_.resize(start + kept);
    }
    return kOk;
  }
  const char* equals = static_cast<const char*>(memchr(text, '=', length));
  const char* semicolon = static_cast<const char*>(memchr(text, ';', length));
  if (semicolon && (!equals || semicolon < equals) &&
      (semicolon == text || semicolon[-1] == ' ' || semicolon[-1] == '\t')) {
    return kOk;
  }
  if (!equals) return kOk;
  size_t keyLength = static_cast<size_t>(equals - text);
  key_.assign(text, TrimmedLength(text, keyLength));
  const char* value = equals + 1;
  size_t valueLength = length - keyLength - 1;
  const char* cut = static_cast<const char*>(memchr(value, ';', valueLength));
  if (cut && memchr(value, '\t', static_cast<size_t>(cut - value))) {
    valueLength = static_cast<size_t>(cut - value);
  }
  value_.assign(value, TrimmedLength(value, valueLength));
  int rc = Flush();
  if (rc != 0) return rc;
  return object_->PutValue(key_.c_str(), value_.c_str());
}

// data has CR LF already folded to LF. Pieces are what a 2,048-byte line
// buffer would hold; a NUL ends the text of its piece, while the line
// structure still follows the real line feeds.
int SettingReader::Run(const char* data, size_t length) {
  size_t pos = 0;
  bool continuing = false;
  while (pos < length) {
    size_t limit = length - pos < static_cast<size_t>(kSettingPieceMax)
                       ? length - pos
                       : static_cast<size_t>(kSettingPieceMax);
    const char* lineFeed = static_cast<const char*>(memchr(data + pos, '\n', limit));
    size_t pieceLength = lineFeed ? static_cast<size_t>(lineFeed - (data + pos)) + 1 : limit;
    bool endsLine = lineFeed != nullptr;
    const char* piece = data + pos;
    size_t textLength = endsLine ? pieceLength - 1 : pieceLength;
    const char* nul = static_cast<const char*>(memchr(piece, '\0', textLength));
    if (nul) textLength = static_cast<size_t>(nul - piece);
    if (continuing) {
      ContinuationPiece(piece, textLength);
    } else {
      int rc = LinePiece(piece, textLength);
      if (rc != 0) return rc;
    }
    continuing = !endsLine;
    pos += pieceLength;
  }
  return Flush();
}

// Folds each CR LF to LF in place; returns the new length.
size_t FoldLineEnds(char* data, size_t length) {
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    if (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') continue;
    data[out++] = data[i];
  }
  return out;
}

// Reads the whole file: 0, or -1 with errno set.
int ReadWholeFile(int fd, std::string* out) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  char chunk[kReadChunk];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    out->append(chunk, static_cast<size_t>(n));
  }
}

// ---------------------------------------------------------------- writer

// "k" + "a\r\nb" -> "k=a\r\n\tb\r\n"; an absent value -> "k=\r\n".
void EncodeRecord(std::string* out, const char* key, const char* value) {
  out->append(key);
  out->push_back('=');
  const char* part = value ? value : "";
  for (;;) {
    const char* lineFeed = strchr(part, '\n');
    size_t partLength = lineFeed ? static_cast<size_t>(lineFeed - part) : strlen(part);
    if (lineFeed && partLength > 0 && part[partLength - 1] == '\r') --partLength;
    out->append(part, partLength);
    out->append("\r\n");
    if (!lineFeed) break;
    out->push_back('\t');
    part = lineFeed + 1;
  }
}

// The path of the object every NUFileIO operation starts from: 0, -2 for an
// absent object, or the object's own GetPath code.
int ObjectPath(CMSio* object, char* path) {
  if (!object) {
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioNoObject, 0);
    return kFioNoObject;
  }
  return object->GetPath(path);
}

}  // namespace

int ParseSettingText(CMSio* object, const char* data, size_t length) {
  if (!object) return kFioNoObject;
  std::string text(data ? data : "", data ? length : 0);
  text.resize(FoldLineEnds(&text[0], text.size()));
  SettingReader reader(object);
  return reader.Run(text.data(), text.size());
}

// ---------------------------------------------------------------- NUFileIO

NUFileIO::NUFileIO()
    : retryCount_(kFioRetryCount), retryWait_(kFioRetryWait), lockHandle_(kNoHandle), lockHeld_(false) {}

NUFileIO::~NUFileIO() { LockRelease_(); }

int NUFileIO::FileInValue(CMSio* object, bool noWait) {
  char path[kIoPathSize];
  int rc = ObjectPath(object, path);
  if (rc != 0) return rc;
  int result = kOk;
  if (!lockHeld_) {
    if (noWait) SetRetry(1, 0);
    rc = LockFileRead_(path);
    if (rc == kFioBusy && noWait) {
      result = kFioBusy;
    } else if (rc != 0) {
      return rc;
    }
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int openErrno = errno;
    if (openErrno == ENOENT || openErrno == ENOTDIR) return kFioNoFile;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioOpen, openErrno);
    return kFioOpen;
  }
  std::string text;
  if (ReadWholeFile(fd, &text) != 0) {
    int readErrno = errno;
    close(fd);
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioOpen, readErrno);
    return kFioOpen;
  }
  close(fd);
  text.resize(FoldLineEnds(&text[0], text.size()));
  SettingReader reader(object);
  rc = reader.Run(text.data(), text.size());
  if (rc != 0) return rc;
  if (!lockHeld_) LockRelease_();
  return result;
}

int NUFileIO::FileOutValue(CMSio* object, bool keepLock) {
  char path[kIoPathSize];
  int rc = ObjectPath(object, path);
  if (rc != 0) return rc;
  if (!keepLock || !HoldsLock()) {
    rc = LockFileWrite_(path);
    if (rc != 0) return rc;
  }
  std::string text;
  const char* key = nullptr;
  const char* value = nullptr;
  for (int index = 0; object->GetEntry(index, &key, &value) == 0; ++index) {
    if (key) EncodeRecord(&text, key, value);
  }
  char tempPath[kSuffixedPathSize];
  snprintf(tempPath, sizeof tempPath, "%s%s", path, ".bk");
  int fd = open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int openErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioOpen, openErrno);
    return kFioOpen;
  }
  bool written = PlatformWriteAll(fd, text.data(), text.size());
  int writeErrno = written ? 0 : errno;
  if (close(fd) != 0 && written) {
    written = false;
    writeErrno = errno;
  }
  // A failed write must not leave a partial temporary file behind; the data
  // file itself was never touched.
  if (!written) {
    (void)unlink(tempPath);
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioWrite, writeErrno);
    return kFioWrite;
  }
  if (RenameReplace(tempPath, path) != 0) {
    int renameErrno = errno;
    (void)unlink(tempPath);
    if (renameErrno == EEXIST) {
      TraceLog("NUFileIO::FileOutValue rename[%s->%s] EEXIST\n", tempPath, path);
      CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioBusy, renameErrno);
      return kFioBusy;
    }
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioRename, renameErrno);
    return kFioRename;
  }
  if (!keepLock) LockRelease_();
  return kOk;
}

int NUFileIO::LockFileWrite(CMSio* object) {
  char path[kIoPathSize];
  int rc = ObjectPath(object, path);
  if (rc != 0) return rc;
  return LockFileWrite_(path);
}

int NUFileIO::LockFileRead(CMSio* object) {
  char path[kIoPathSize];
  int rc = ObjectPath(object, path);
  if (rc != 0) return rc;
  return LockFileRead_(path);
}

int NUFileIO::FileDelete(CMSio* object, bool keepLock) {
  char path[kIoPathSize];
  int rc = ObjectPath(object, path);
  if (rc != 0) return rc;
  if (!keepLock || !HoldsLock()) {
    rc = LockFileWrite_(path);
    if (rc != 0) return rc;
  }
  (void)unlink(path);
  if (keepLock) return kOk;
  LockRelease_();
  char lockPath[kSuffixedPathSize];
  LockPathOf(path, lockPath);
  (void)unlink(lockPath);
  return kOk;
}

// ---------------------------------------------------------------- locks

int NUFileIO::LockFileRead_(const char* path) {
  LockRelease_();
  char lockPath[kSuffixedPathSize];
  LockPathOf(path, lockPath);
  lockHandle_ = OpenShared(lockPath, retryCount_, retryWait_);
  if (lockHandle_ != kNoHandle) return kOk;
  int lockErrno = errno;
  // A missing lock file is an answer (nobody set this file up for locking),
  // not a failure to record.
  if (lockErrno == ENOENT || lockErrno == ENOTDIR) return kFioNoFile;
  int rc = (lockErrno == EAGAIN || lockErrno == EACCES) ? kFioBusy : kFioReadLock;
  CMS_ERROR_LOG(" ret=[%d] errno=[%d]", rc, lockErrno);
  return rc;
}

int NUFileIO::LockFileWrite_(const char* path) {
  LockRelease_();
  char lockPath[kSuffixedPathSize];
  LockPathOf(path, lockPath);
  lockHandle_ = OpenExclusive(lockPath, retryCount_, retryWait_);
  if (lockHandle_ != kNoHandle) return kOk;
  int lockErrno = errno;
  if (lockErrno == EACCES || lockErrno == EAGAIN) {
    TraceLog("NUFileIO::LockFileWrite_[%s]errno=[%d]\n", lockPath, lockErrno);
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioBusy, lockErrno);
    return kFioBusy;
  }
  CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioWriteLock, lockErrno);
  return kFioWriteLock;
}

void NUFileIO::LockRelease_() {
  if (lockHandle_ == kNoHandle) return;
  PlatformCloseHandle(lockHandle_);
  lockHandle_ = kNoHandle;
}
