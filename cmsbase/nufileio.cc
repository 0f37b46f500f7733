// Sections: the setting-file reader (ParseSettingText and its line rules);
// the writer's record encoding; NUFileIO's file operations; its lock
// operations.
#include "cmsbase/nufileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// A growable byte buffer that reports exhausted memory instead of throwing:
// text is always NUL-terminated (an empty buffer reads as "").
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { free(data_); }

  const char* c_str() const { return data_ ? data_ : ""; }
  char* data() { return data_; }
  size_t size() const { return size_; }
  // Bytes that fit after size() before the buffer must grow.
  size_t room() const { return capacity_ > 0 ? capacity_ - 1 - size_ : 0; }
  bool empty() const { return size_ == 0; }
  void clear() { Resize(0); }

  // Room for capacity bytes and the NUL. Appends double the buffer; a
  // single large request (a whole file) is met exactly.
  [[nodiscard]] bool Reserve(size_t capacity) {
    if (capacity < capacity_) return true;
    if (capacity == static_cast<size_t>(-1)) return false;
    size_t grown = capacity + 1;
    if (capacity_ > 0 && capacity_ <= static_cast<size_t>(-1) / 2 && grown < capacity_ * 2) {
      grown = capacity_ * 2;
    }
    char* bigger = static_cast<char*>(realloc(data_, grown));
    if (!bigger) return false;
    data_ = bigger;
    capacity_ = grown;
    return true;
  }
  [[nodiscard]] bool Append(const char* bytes, size_t length) {
    if (!Reserve(size_ + length)) return false;
    if (length > 0) memcpy(data_ + size_, bytes, length);
    size_ += length;
    data_[size_] = '\0';
    return true;
  }
  [[nodiscard]] bool Assign(const char* bytes, size_t length) {
    size_ = 0;
    return Append(bytes, length);
  }
  // Counts length more bytes written into the reserved room after size().
  void AddSize(size_t length) {
    size_ += length;
    data_[size_] = '\0';
  }
  // Shrinks to length (never grows).
  void Resize(size_t length) {
    if (length < size_) size_ = length;
    if (data_) data_[size_] = '\0';
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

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
  int ContinuationPiece(const char* text, size_t length);
  int Flush();

  CMSio* object_;
  ByteBuffer pending_;
  ByteBuffer key_;
  ByteBuffer value_;
};

int SettingReader::Flush() {
  if (pending_.empty()) return kOk;
  int rc = object_->AppendToLast(pending_.c_str());
  pending_.clear();
  return rc == kIoNoLast ? kOk : rc;
}

// A piece after the first of an overlong line.
int SettingReader::ContinuationPiece(const char* text, size_t length) {
  const char* semicolon = static_cast<const char*>(memchr(text, ';', length));
  if (semicolon && memchr(text, '\t', static_cast<size_t>(semicolon - text))) {
    length = static_cast<size_t>(semicolon - text);
  }
  return pending_.Append(text, TrimmedLength(text, length)) ? kOk : kIoNoMemory;
}

// The first piece of a line, its line feed removed.
int SettingReader::LinePiece(const char* text, size_t length) {
  if (length == 0) return kOk;
  if (text[0] == '\t') {
    // "\t" adds a line feed; "\t  " adds nothing; "\tmore " adds "\nmore".
    size_t start = pending_.size();
    if (!pending_.Append("\n", 1) || !pending_.Append(text + 1, length - 1)) return kIoNoMemory;
    if (length > 1) {
      size_t kept = TrimmedLength(pending_.data() + start, pending_.size() - start);
      pending_.Resize(start + kept);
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
  if (!key_.Assign(text, TrimmedLength(text, keyLength))) return kIoNoMemory;
  const char* value = equals + 1;
  size_t valueLength = length - keyLength - 1;
  const char* cut = static_cast<const char*>(memchr(value, ';', valueLength));
  if (cut && memchr(value, '\t', static_cast<size_t>(cut - value))) {
    valueLength = static_cast<size_t>(cut - value);
  }
  if (!value_.Assign(value, TrimmedLength(value, valueLength))) return kIoNoMemory;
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
    int rc = continuing ? ContinuationPiece(piece, textLength) : LinePiece(piece, textLength);
    if (rc != 0) return rc;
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

// Reads the whole file: 0, -1 with errno set on a read error, or
// kIoNoMemory when the file does not fit in memory. The buffer is sized from
// the file (one byte more, so that the read that finds the end needs no
// room of its own) and grows only when the file grew meanwhile: a setting
// file of a few lines costs a few hundred bytes of a fresh process's heap,
// not a read chunk.
int ReadWholeFile(int fd, ByteBuffer* out) {
  struct stat st;
  size_t expected = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (expected >= static_cast<size_t>(-1) / 2 || !out->Reserve(expected + 1)) return kIoNoMemory;
  for (;;) {
    if (out->room() == 0 && !out->Reserve(out->size() + kReadChunk)) return kIoNoMemory;
    size_t want = out->room() < kReadChunk ? out->room() : kReadChunk;
    ssize_t n = read(fd, out->data() + out->size(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    out->AddSize(static_cast<size_t>(n));
  }
}

// ---------------------------------------------------------------- writer

// "k" + "a\r\nb" -> "k=a\r\n\tb\r\n"; an absent value -> "k=\r\n".
// false when memory ran out.
bool EncodeRecord(ByteBuffer* out, const char* key, const char* value) {
  if (!out->Append(key, strlen(key)) || !out->Append("=", 1)) return false;
  const char* part = value ? value : "";
  for (;;) {
    const char* lineFeed = strchr(part, '\n');
    size_t partLength = lineFeed ? static_cast<size_t>(lineFeed - part) : strlen(part);
    if (lineFeed && partLength > 0 && part[partLength - 1] == '\r') --partLength;
    if (!out->Append(part, partLength) || !out->Append("\r\n", 2)) return false;
    if (!lineFeed) return true;
    if (!out->Append("\t", 1)) return false;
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
  ByteBuffer text;
  if (!text.Assign(data ? data : "", data ? length : 0)) return kIoNoMemory;
  text.Resize(FoldLineEnds(text.data(), text.size()));
  SettingReader reader(object);
  return reader.Run(text.c_str(), text.size());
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
  ByteBuffer text;
  rc = ReadWholeFile(fd, &text);
  if (rc != 0) {
    int readErrno = errno;
    close(fd);
    if (rc == kIoNoMemory) {
      CMS_LOG_RET_ERRNO(kIoNoMemory, ENOMEM);
      return kIoNoMemory;
    }
    CMS_LOG_RET_ERRNO(kFioOpen, readErrno);
    return kFioOpen;
  }
  close(fd);
  text.Resize(FoldLineEnds(text.data(), text.size()));
  SettingReader reader(object);
  rc = reader.Run(text.c_str(), text.size());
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
  ByteBuffer text;
  const char* key = nullptr;
  const char* value = nullptr;
  for (int index = 0; object->GetEntry(index, &key, &value) == 0; ++index) {
    if (key && !EncodeRecord(&text, key, value)) {
      if (!keepLock) LockRelease_();
      CMS_LOG_RET_ERRNO(kIoNoMemory, ENOMEM);
      return kIoNoMemory;
    }
  }
  char tempPath[kSuffixedPathSize];
  snprintf(tempPath, sizeof tempPath, "%s%s", path, ".bk");
  int fd = open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int openErrno = errno;
    CMS_ERROR_LOG(" ret=[%d] errno=[%d]", kFioOpen, openErrno);
    return kFioOpen;
  }
  bool written = PlatformWriteAll(fd, text.c_str(), text.size());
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
