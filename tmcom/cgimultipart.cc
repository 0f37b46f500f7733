// The multipart decoder.
//
// Sections: the reader state and line reading; entries; receiving values
// and files; the part loop.
#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsplatform.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgifilename.h"
#include "tmcom/cgiparse.h"
#include "tmcom/cgiparse_impl.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/cgiupload.h"
#include "tmcom/tmerr.h"

namespace {

constexpr int kFileWriteBuffer = 65536;    // upload file output buffer

// The limits of cgiSetFormLimits.
int gMaxParts = kCgiDefaultMaxParts;
int gMaxFiles = kCgiDefaultMaxFiles;

}  // namespace

void cgiSetFormLimits(int maxParts, int maxFiles) {
  gMaxParts = maxParts < 0 ? kCgiDefaultMaxParts : maxParts;
  gMaxFiles = maxFiles < 0 ? kCgiDefaultMaxFiles : maxFiles;
}

// ---------------------------------------------------------------- multipart: reader

namespace {

// Read state of one multipart decode. The buffer has a line's worth of room
// beyond one read so that bytes of a line can be put back in front of what
// is still unread.
struct MultipartReader {
  char* buffer = nullptr;
  int position = 0;
  int fill = 0;
  bool ended = false;
  long long contentLength = 0;
  long long consumed = 0;
  int lastLength = 0;  // length of the line last read (lines may hold NUL bytes)
  // Upload data still in the buffer, written straight from there: before a
  // refill overwrites it, or when the part ends.
  struct PartSink* runSink = nullptr;
  const char* runStart = nullptr;
  const char* runEnd = nullptr;
  bool diskFull = false;  // an upload file was refused for want of space
};

MultipartReader gReader;

bool FlushRun();

// After a failed creation, write or close of an upload file: notes whether
// the disk (or the quota) was full, which the decode then answers with its
// own code.
void NoteUploadFailure() {
  if (PlatformIsDiskFull(errno)) gReader.diskFull = true;
}

constexpr int kReaderRoom = kCgiReadBufferSize + kCgiLineBufferSize;

// Puts the last count bytes handed out (bytes, count < kCgiLineBufferSize)
// back so that the next line starts with them.
void Unread(const char* bytes, int count) {
  if (count <= 0) return;
  if (gReader.position >= count) {
    // Everything since the last refill came from this buffer, in order.
    gReader.position -= count;
    return;
  }
  const int rest = gReader.fill - gReader.position;
  memmove(gReader.buffer + count, gReader.buffer + gReader.position, static_cast<size_t>(rest));
  memcpy(gReader.buffer, bytes, static_cast<size_t>(count));
  gReader.position = 0;
  gReader.fill = rest + count;
}

// 1 when bytes are available, 0 at the end of the input, -1 on a read error.
int Refill() {
  if (gReader.position < gReader.fill) return 1;
  if (gReader.ended || gReader.consumed >= gReader.contentLength) {
    gReader.ended = true;
    return 0;
  }
  if (!FlushRun()) return -1;
  long long want = gReader.contentLength - gReader.consumed;
  if (want > kCgiReadBufferSize) want = kCgiReadBufferSize;
  const ssize_t got = CgiReadInput(gReader.buffer, static_cast<size_t>(want));
  if (got < 0) return -1;
  if (got == 0) {
    gReader.ended = true;
    return 0;
  }
  gReader.position = 0;
  gReader.fill = static_cast<int>(got);
  gReader.consumed += got;
  return 1;
}

bool StartsWith(const char* line, int length, const char* prefix, int prefixLength) {
  return length >= prefixLength && memcmp(line, prefix, static_cast<size_t>(prefixLength)) == 0;
}

}  // namespace

namespace {

// Internet Explorer on the Mac may send one odd byte right after the
// boundary: the line ends at the boundary and the byte is dropped.
bool MacIEOddByte(const char* data, int length, const char* boundary, int boundaryLength,
                  bool macIE) {
  return macIE && boundary != nullptr && boundaryLength > 0 && length > boundaryLength &&
         memcmp(data, boundary, static_cast<size_t>(boundaryLength)) == 0 &&
         data[boundaryLength] != '\r' && data[boundaryLength] != '-';
}

// The general case of line reading: the line is copied piece by piece into
// line, across refills of the read buffer.
int CopyLine(char* line, int size, const char* boundary, int boundaryLength, bool macIE) {
  const int limit = size - 1;
  int length = 0;
  bool complete = false;
  while (length < limit && !complete) {
    const int state = Refill();
    if (state < 0) {
      line[0] = '\0';
      gReader.lastLength = 0;
      return -1;
    }
    if (state == 0) break;
    const char* from = gReader.buffer + gReader.position;
    int take = gReader.fill - gReader.position;
    if (take > limit - length) take = limit - length;
    const char* lineFeed = static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(take)));
    if (lineFeed != nullptr) take = static_cast<int>(lineFeed - from) + 1;
    memcpy(line + length, from, static_cast<size_t>(take));
    length += take;
    gReader.position += take;
    // A bare LF does not end a line; only CR LF does.
    complete = lineFeed != nullptr && length >= 2 && line[length - 2] == '\r';
  }
  // A CR at the very end of a full piece may be the first half of the line's
  // CR LF: it goes back so that the pair is read together.
  if (!complete && length == limit && length > 0 && line[length - 1] == '\r') {
    --length;
    Unread(line + length, 1);
  }
  if (MacIEOddByte(line, length, boundary, boundaryLength, macIE)) {
    Unread(line + boundaryLength + 1, length - boundaryLength - 1);
    length = boundaryLength;
  }
  line[length] = '\0';
  gReader.lastLength = length;
  return length;
}

// The LF of the first CR LF pair in [from, end) whose CR lies in the range
// too, or null. Upload data has a LF about every 256 bytes but a CR LF
// rarely, so pairs are looked for 16 bytes at a time rather than LF by LF.
const char* FindLineEnd(const char* from, const char* end) {
  const char* p = from;
  bool afterCr = false;
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  while (end - p >= 16) {
    const __m128i bytes = load(p);
    const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
    const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, returns)));
    const unsigned pairs = lf & ((cr << 1) | (afterCr ? 1u : 0u));
    if (pairs != 0) return p + __builtin_ctz(pairs);
    afterCr = (cr & 0x8000u) != 0;
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\n' && afterCr) return p;
    afterCr = *p == '\r';
  }
  return nullptr;
}

// The next line, cut exactly as CopyLine cuts it. When the whole line is in
// the read buffer already, *data points there and nothing is copied (the
// common case, which keeps uploads near the speed of a plain copy);
// otherwise the line is copied into line and *data points at line. Either
// stays valid until the next read. A line in the buffer is not terminated.
int NextLine(char* line, int size, const char** data, const char* boundary, int boundaryLength,
             bool macIE) {
  const int limit = size - 1;
  const int available = gReader.fill - gReader.position;
  if (available > 0) {
    const char* from = gReader.buffer + gReader.position;
    const int window = available < limit ? available : limit;
    const char* lineFeed = FindLineEnd(from, from + window);
    int length = lineFeed != nullptr ? static_cast<int>(lineFeed - from) + 1 : -1;
    if (length < 0 && window == limit) {
      // A full piece; a CR at its end stays for the next line (see CopyLine).
      length = from[limit - 1] == '\r' ? limit - 1 : limit;
    }
    if (length >= 0) {
      gReader.position += length;
      if (MacIEOddByte(from, length, boundary, boundaryLength, macIE)) {
        gReader.position -= length - boundaryLength - 1;
        length = boundaryLength;
      }
      *data = from;
      gReader.lastLength = length;
      return length;
    }
  }
  *data = line;
  return CopyLine(line, size, boundary, boundaryLength, macIE);
}

}  // namespace

int cgiReadLine(char* line, int size, const char* boundary, int boundaryLength, bool macIE) {
  const char* data = nullptr;
  const int length = NextLine(line, size, &data, boundary, boundaryLength, macIE);
  if (length > 0 && data != line) memcpy(line, data, static_cast<size_t>(length));
  if (length >= 0) line[length] = '\0';
  return length;
}

// ---------------------------------------------------------------- multipart: entries

int cgiAddEntry(CgiParamSet* set, const char* name, const char* fileName, const char* uploadDir,
                bool safari) {
  const int count = set->count;
  char* nameCopy = CgiCopyText(name);
  char* value = nullptr;
  char* clientName = nullptr;
  bool failed = nameCopy == nullptr;
  if (!failed && fileName != nullptr) {
    // "tmp3.4711": the third entry of process 4711; the process id keeps
    // concurrent requests on one upload directory apart.
    char path[kCgiTempPathMax + 1];
    const int pathLength = snprintf(path, sizeof path, "%s%s%d.%d",
                                    uploadDir != nullptr ? uploadDir : "", "tmp", count + 1,
                                    static_cast<int>(getpid()));
    failed = pathLength < 0 || pathLength > kCgiTempPathMax;
    if (!failed) value = CgiCopyText(path);
    if (!failed) clientName = CgiCopyText(fileName);
    failed = failed || value == nullptr || clientName == nullptr;
    if (!failed) failed = cgiDecodeFileName(&clientName, safari) != 0;
  } else if (!failed) {
    value = CgiCopyText("");
    failed = value == nullptr;
  }
  failed = failed || !CgiEnsureRoom(&set->names, count) || !CgiEnsureRoom(&set->values, count) ||
           !CgiEnsureRoom(&set->fileNames, count) || !CgiEnsureRoom(&set->contentTypes, count);
  // Listed before the file exists, as the last step that can fail: from
  // here on the entry owns the path, and cgiFreeParams leaves it out again.
  if (!failed && clientName != nullptr) failed = cgiUploadRegister(value) != 0;
  if (failed) {
    free(nameCopy);
    free(value);
    free(clientName);
    return -1;
  }
  set->names[count] = nameCopy;
  set->values[count] = value;
  set->fileNames[count] = clientName;
  set->contentTypes[count] = nullptr;
  set->count = count + 1;
  return 0;
}

// ---------------------------------------------------------------- multipart: receiving

namespace {

// Destination of a part's data: a growing text, or a file behind a buffer.
struct PartSink {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  int fd = -1;  // file sinks only

  bool Put(const char* bytes, size_t count) {
    if (count == 0) return true;
    if (length + count > capacity) {
      if (fd >= 0 && !Flush()) return false;
      if (fd < 0 || count > capacity) {
        size_t grown = capacity == 0 ? 256 : capacity * 2;
        while (grown < length + count + 1) grown *= 2;
        char* bigger = static_cast<char*>(realloc(data, grown));
        if (bigger == nullptr) return false;
        data = bigger;
        capacity = grown;
      }
    }
    memcpy(data + length, bytes, count);
    length += count;
    return true;
  }

  bool Flush() {
    if (!WriteAll(data, length)) return false;
    length = 0;
    return true;
  }

  bool WriteAll(const char* bytes, size_t count) const {
    size_t done = 0;
    while (done < count) {
      const ssize_t written = write(fd, bytes + done, count - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (written < 0) NoteUploadFailure();
        return false;
      }
      done += static_cast<size_t>(written);
    }
    return true;
  }
};

// Writes the run of upload data kept in the read buffer, after what the
// sink holds (which came earlier).
bool FlushRun() {
  PartSink* sink = gReader.runSink;
  if (sink == nullptr || gReader.runStart == gReader.runEnd) return true;
  const char* start = gReader.runStart;
  const size_t length = static_cast<size_t>(gReader.runEnd - start);
  gReader.runStart = gReader.runEnd = nullptr;
  if (sink->length == 0) return sink->WriteAll(start, length);
  // One system call for both: the held bytes are few, the calls dear.
  iovec parts[2] = {{sink->data, sink->length}, {const_cast<char*>(start), length}};
  ssize_t written;
  do {
    written = writev(sink->fd, parts, 2);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    NoteUploadFailure();
    return false;
  }
  size_t done = static_cast<size_t>(written);
  if (done < sink->length) {
    if (!sink->WriteAll(sink->data + done, sink->length - done)) return false;
    done = sink->length;
  }
  const size_t runDone = done - sink->length;
  sink->length = 0;
  return sink->WriteAll(start + runDone, length - runDone);
}

void EndRun() {
  gReader.runSink = nullptr;
  gReader.runStart = gReader.runEnd = nullptr;
}

// Copies the lines of a part's data to sink up to the boundary line, which
// stays in line. Each line's last two bytes are held back until the next
// line shows they were data and not the CR LF in front of the boundary.
int ReceiveLines(PartSink* sink, char* line, const char* boundary, int boundaryLength,
                 bool macIE) {
  // For a file, data lines that lie one after the other in the read buffer
  // form one run there (a line's held-back bytes are the bytes right before
  // the next line), which is written without being copied.
  const bool direct = sink->fd >= 0;
  if (direct) gReader.runSink = sink;
  char withheld[2];
  int withheldLength = 0;
  const char* previousEnd = nullptr;  // end of the previous line when it lay in the buffer
  while (true) {
    const char* data = nullptr;
    const int length = NextLine(line, kCgiLineBufferSize, &data, boundary, boundaryLength, macIE);
    if (length <= 0) break;  // the input ended inside the part
    if (StartsWith(data, length, boundary, boundaryLength)) {
      if (data != line) memcpy(line, data, static_cast<size_t>(length));
      line[length] = '\0';
      const bool written = FlushRun();
      EndRun();
      return written ? 0 : -1;
    }
    const int keep = length >= 2 ? length - 2 : 0;
    const bool inBuffer = data != line;
    if (direct && inBuffer && (withheldLength == 0 || previousEnd == data)) {
      const char* start = data - withheldLength;
      if (gReader.runStart == nullptr || gReader.runEnd != start) {
        if (!FlushRun()) break;
        gReader.runStart = start;
      }
      gReader.runEnd = data + keep;
    } else if (!FlushRun() || !sink->Put(withheld, static_cast<size_t>(withheldLength)) ||
               !sink->Put(data, static_cast<size_t>(keep))) {
      break;
    }
    previousEnd = inBuffer ? data + length : nullptr;
    withheldLength = length - keep;
    memcpy(withheld, data + keep, static_cast<size_t>(withheldLength));
  }
  EndRun();
  return -1;
}

// Matches literal as sscanf matches its format text: a blank stands for any
// run of white space, none included. The end of the match, or null.
const char* MatchLiteral(const char* text, const char* literal) {
  for (; *literal != '\0'; ++literal) {
    if (*literal == ' ') {
      while (IsAsciiSpace(*text)) ++text;
    } else if (*text == *literal) {
      ++text;
    } else {
      return nullptr;
    }
  }
  return text;
}

// A non-empty run up to the next double quote (or the end), like "%[^\"]".
const char* ScanQuoted(const char* text, const char** start, size_t* length) {
  const char* end = text;
  while (*end != '\0' && *end != '"') ++end;
  if (end == text) return nullptr;
  *start = text;
  *length = static_cast<size_t>(end - text);
  return end;
}

}  // namespace

int cgiReceiveValue(char** value, char* line, const char* boundary, int boundaryLength,
                    bool macIE) {
  // The empty line that ends the part's headers.
  if (cgiReadLine(line, kCgiLineBufferSize, boundary, boundaryLength, macIE) <= 0) return -1;
  PartSink sink;
  if (ReceiveLines(&sink, line, boundary, boundaryLength, macIE) != 0) {
    free(sink.data);
    return -1;
  }
  char* text = CgiCopyText(sink.data != nullptr ? sink.data : "", sink.length);
  free(sink.data);
  if (text == nullptr) return -1;
  free(*value);
  *value = text;
  return 0;
}

int cgiReceiveFile(const char* path, char** contentType, char* line, const char* boundary,
                   int boundaryLength, bool macIE, bool safari) {
  if (cgiReadLine(line, kCgiLineBufferSize, boundary, boundaryLength, macIE) <= 0) return -1;
  // "Content-Type: image/png; name=x" -> "image/png;": one token, as "%s" reads.
  const char* token = MatchLiteral(line, "Content-Type: ");
  if (token != nullptr) {
    const char* end = token;
    while (*end != '\0' && !IsAsciiSpace(*end)) ++end;
    if (end > token) {
      *contentType = CgiCopyText(token, static_cast<size_t>(end - token));
      if (*contentType == nullptr) return -1;
    }
  }
  const int fd = cgiUploadCreate(path);
  bool failed = fd < 0;
  if (failed) NoteUploadFailure();
  // Safari leaves out the content type of some files; the line just read was
  // then already the empty line that ends the headers.
  if (!failed && !(*contentType == nullptr && safari)) {
    failed = cgiReadLine(line, kCgiLineBufferSize, boundary, boundaryLength, macIE) <= 0;
  }
  PartSink sink;
  sink.fd = fd;
  if (!failed) {
    sink.data = static_cast<char*>(malloc(kFileWriteBuffer));
    sink.capacity = sink.data != nullptr ? kFileWriteBuffer : 0;
    failed = sink.data == nullptr || ReceiveLines(&sink, line, boundary, boundaryLength, macIE) != 0 ||
             !sink.Flush();
  }
  free(sink.data);
  if (fd >= 0 && close(fd) != 0) {
    NoteUploadFailure();
    failed = true;
  }
  if (failed) {
    free(*contentType);
    *contentType = nullptr;
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- multipart: parts

int cgiParseMultipart(char*** names, char*** values, char*** fileNames, char*** contentTypes,
                      const char* uploadDir) {
  const bool safari = IsSafari5OrCFNetwork3();
  const bool macIE = !safari && IsMacIE();
  if (names != nullptr) *names = nullptr;
  if (values != nullptr) *values = nullptr;
  if (fileNames != nullptr) *fileNames = nullptr;
  if (contentTypes != nullptr) *contentTypes = nullptr;
  // Standard input and new files are binary on this platform already.
  gReader = MultipartReader();
  gReader.buffer = static_cast<char*>(malloc(kReaderRoom));
  if (gReader.buffer == nullptr) return -1;

  CgiParamSet set = {0, nullptr, nullptr, nullptr, nullptr};
  char line[kCgiLineBufferSize];
  char boundary[kCgiLineBufferSize];
  int boundaryLength = 0;
  bool failed = !CgiParseLength(getenv("CONTENT_LENGTH"), LLONG_MAX / 2, &gReader.contentLength);
  if (!failed) {
    // The first line is the boundary; CONTENT_TYPE's boundary parameter is
    // not used. It must be a whole line with something before its CR LF.
    const int length = cgiReadLine(line, kCgiLineBufferSize, nullptr, 0, false);
    failed = length < 3 || line[length - 2] != '\r' || line[length - 1] != '\n';
    if (!failed) {
      boundaryLength = length - 2;
      memcpy(boundary, line, static_cast<size_t>(boundaryLength));
      boundary[boundaryLength] = '\0';
    }
  }
  int lineLength = 0;
  int files = 0;
  int result = -1;  // the code of a failure
  line[0] = '\0';
  while (!failed) {
    // The boundary line after the last part ends in "--".
    if (lineLength >= boundaryLength + 2 && line[boundaryLength] == '-' &&
        line[boundaryLength + 1] == '-') {
      break;
    }
    if (cgiReadLine(line, kCgiLineBufferSize, boundary, boundaryLength, macIE) <= 0) break;

    const char* name = nullptr;
    size_t nameLength = 0;
    const char* clientName = nullptr;
    size_t clientNameLength = 0;
    const char* p = MatchLiteral(line, "Content-Disposition: form-data; name=\"");
    if (p != nullptr) p = ScanQuoted(p, &name, &nameLength);
    if (p == nullptr || nameLength > static_cast<size_t>(kCgiFieldNameMax)) {
      failed = true;  // no disposition, no name, or a name beyond the limit
      break;
    }
    p = MatchLiteral(p, "\"; filename=\"");
    // A part with filename="" is read as a plain field.
    if (p != nullptr) ScanQuoted(p, &clientName, &clientNameLength);
    // Past a limit nothing more is read: a body of a hundred thousand tiny
    // uploads would otherwise make as many files before anyone looked at it.
    if (set.count >= gMaxParts || (clientName != nullptr && files >= gMaxFiles)) {
      result = set.count >= gMaxParts ? kCgiTooManyParts : kCgiTooManyFiles;
      failed = true;
      break;
    }
    if (clientName != nullptr) ++files;
    char fieldName[kCgiFieldNameMax + 1];
    memcpy(fieldName, name, nameLength);
    fieldName[nameLength] = '\0';
    char clientFileName[kCgiFileNameMax + 1];
    if (clientName != nullptr) {
      memcpy(clientFileName, clientName, clientNameLength);
      clientFileName[clientNameLength] = '\0';
    }
    if (cgiAddEntry(&set, fieldName, clientName != nullptr ? clientFileName : nullptr, uploadDir,
                    safari) != 0) {
      failed = true;
      break;
    }
    const int index = set.count - 1;
    if (clientName != nullptr) {
      // A failed receive leaves its file to the cgiFreeParams below.
      if (cgiReceiveFile(set.values[index], &set.contentTypes[index], line, boundary,
                         boundaryLength, macIE, safari) != 0) {
        failed = true;
      }
    } else if (cgiReceiveValue(&set.values[index], line, boundary, boundaryLength, macIE) != 0) {
      failed = true;
    } else {
      cgiTrimValue(set.values[index], false, true);
    }
    lineLength = gReader.lastLength;
  }
  const bool diskFull = gReader.diskFull;
  free(gReader.buffer);
  gReader = MultipartReader();
  if (failed) {
    // Deletes the upload files made so far; nothing is left behind.
    cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes);
    return diskFull ? kCgiDiskFull : result;
  }
  if (names == nullptr || values == nullptr) {
    cgiFreeParams(set.count, set.names, set.values, set.fileNames, set.contentTypes);
    return 0;
  }
  *names = set.names;
  *values = set.values;
  if (fileNames != nullptr) {
    *fileNames = set.fileNames;
  } else {
    // Without the file names the caller cannot tell uploads from fields, so
    // cgiFreeParams could never delete the upload files: they go now.
    for (int i = 0; i < set.count; ++i) {
      if (set.fileNames[i] != nullptr) cgiUploadRemove(set.values[i]);
    }
    cgiFreeParams(set.count, nullptr, nullptr, set.fileNames, nullptr);
  }
  if (contentTypes != nullptr) {
    *contentTypes = set.contentTypes;
  } else {
    cgiFreeParams(set.count, nullptr, nullptr, nullptr, set.contentTypes);
  }
  return set.count;
}
