// The request decoder: text helpers, cookies, URL-encoded bodies and
// cgiParseInput. The parameter arrays are in cgiparams.cc, the multipart
// decoder in cgimultipart.cc.
//
// Sections: small text helpers (unescape, split, trim, encode); cookies; the
// URL-encoded decoder and the body readers; cgiParseInput.
//
// Costs stay proportional to the input: bodies are read into buffers that
// grow with the data actually received (a CONTENT_LENGTH that lies about
// the size costs nothing), pairs are cut by walking the text once, and the
// parameter arrays grow by doubling.
#include "tmcom/cgiparse.h"

#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cmsbase/cmsrequestio.h"
#include "cmsbase/cmstext.h"
#include "tmcom/cgiparse_impl.h"
#include "tmcom/tmerr.h"

namespace {

constexpr int kFirstBodyChunk = 65536;     // first allocation for a large body

}  // namespace

// ---------------------------------------------------------------- shared with the other decoder files

bool CgiParseLength(const char* text, long long maximum, long long* length) {
  if (text == nullptr) return false;
  while (IsAsciiSpace(*text)) ++text;
  if (*text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > maximum) return false;
  }
  *length = value;
  return true;
}

ssize_t CgiReadInput(void* buffer, size_t size) { return RequestRead(buffer, size); }

// ---------------------------------------------------------------- text helpers

unsigned char cgiHexByte(const char* digits) {
  auto digit = [](unsigned char c) -> unsigned {
    return c > 64 ? static_cast<unsigned>(c & ~0x20) - 55u : static_cast<unsigned>(c) - 48u;
  };
  const unsigned high = digit(static_cast<unsigned char>(digits[0]));
  const unsigned low = digit(static_cast<unsigned char>(digits[1]));
  return static_cast<unsigned char>((16u * high + low) & 0xFFu);
}

void cgiUnescape(char* text) {
  if (text == nullptr) return;
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
      *out++ = static_cast<char>(cgiHexByte(in + 1));
      in += 3;
    } else {
      // Also a "%" too close to the end to carry two digits: kept as it is.
      *out++ = *in++;
    }
  }
  *out = '\0';
}

bool cgiSplitWord(char* word, char* line, char separator) {
  if (line == nullptr) {
    if (word != nullptr) word[0] = '\0';
    return false;
  }
  char* found = separator != '\0' ? strchr(line, separator) : nullptr;
  if (found == nullptr) {
    if (word != nullptr) memmove(word, line, strlen(line) + 1);
    line[0] = '\0';
    return false;
  }
  const size_t length = static_cast<size_t>(found - line);
  if (word != nullptr) {
    memmove(word, line, length);
    word[length] = '\0';
  }
  memmove(line, found + 1, strlen(found + 1) + 1);
  return true;
}

void cgiTrimValue(char* text, bool shiftJis, bool blankCheck) {
  if (text == nullptr) return;
  size_t length = strlen(text);
  while (length > 0 &&
         (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
    --length;
  }
  text[length] = '\0';
  if (!blankCheck || length == 0) return;
  static const char kUtf8Space[] = "\xE3\x80\x80";
  static const char kSjisSpace[] = "\x81\x40";
  const char* space = shiftJis ? kSjisSpace : kUtf8Space;
  const size_t unit = shiftJis ? 2 : 3;
  if (length % unit != 0) return;
  for (size_t i = 0; i < length; i += unit) {
    if (memcmp(text + i, space, unit) != 0) return;
  }
  text[0] = '\0';
}

char* cgiUrlEncode(const char* text) {
  if (text == nullptr) text = "";
  auto plain = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
  };
  size_t length = 0;
  for (const char* p = text; *p != '\0'; ++p) length += plain(static_cast<unsigned char>(*p)) ? 1 : 3;
  char* encoded = static_cast<char*>(malloc(length + 1));
  if (encoded == nullptr) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  char* out = encoded;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      *out++ = '+';
    } else if (plain(c)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0x0F];
    }
  }
  *out = '\0';
  return encoded;
}

// ---------------------------------------------------------------- cookies

int cgiGetCookie(const char* name, char*** values) {
  if (values != nullptr) *values = nullptr;
  const char* header = getenv("HTTP_COOKIE");
  if (header == nullptr || name == nullptr) return 0;
  // The key carries a leading blank, and so does the header: a cookie is
  // found when it comes first or after "; ", not after a bare ";".
  const size_t nameLength = strlen(name);
  char* key = static_cast<char*>(malloc(nameLength + 2));
  const size_t headerLength = strlen(header);
  char* text = static_cast<char*>(malloc(headerLength + 3));
  if (key == nullptr || text == nullptr) {
    free(key);
    free(text);
    return -1;
  }
  key[0] = ' ';
  memcpy(key + 1, name, nameLength + 1);
  text[0] = ' ';
  memcpy(text + 1, header, headerLength);
  text[headerLength + 1] = ';';
  text[headerLength + 2] = '\0';
  const size_t keyLength = nameLength + 1;

  int count = 0;
  char** found = nullptr;
  bool failed = false;
  if (strstr(text, key) != nullptr) {
    // Two passes: count the matches, then copy their values in order.
    for (int pass = 0; pass < 2 && !failed; ++pass) {
      int index = 0;
      for (const char* piece = text; *piece != '\0';) {
        const char* end = strchr(piece, ';');
        if (end == nullptr) end = piece + strlen(piece);
        const char* equals = static_cast<const char*>(memchr(piece, '=', end - piece));
        const char* keyEnd = equals != nullptr ? equals : end;
        if (static_cast<size_t>(keyEnd - piece) == keyLength && memcmp(piece, key, keyLength) == 0) {
          if (pass == 1) {
            const char* value = equals != nullptr ? equals + 1 : end;
            found[index] = CgiCopyText(value, static_cast<size_t>(end - value));
            if (found[index] == nullptr) {
              failed = true;
              break;
            }
          }
          ++index;
        }
        piece = *end != '\0' ? end + 1 : end;
      }
      if (pass == 0) {
        count = index;
        if (count == 0) break;
        found = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
        if (found == nullptr) failed = true;
      }
    }
  }
  free(key);
  free(text);
  if (failed) {
    cgiFreeParams(count, found, nullptr, nullptr, nullptr);
    return -1;
  }
  if (values != nullptr) {
    *values = found;
  } else {
    cgiFreeParams(count, found, nullptr, nullptr, nullptr);
  }
  return count;
}

// ---------------------------------------------------------------- URL-encoded bodies

namespace {

// "a=1&b=%41+B" -> a = "1", b = "A B". The whole pair is decoded before it
// is cut at "=", so "x%3Dy=2" gives x = "y=2". The text is decoded in place
// and becomes the string block of its names and values: a pair and the "&"
// after it have room for "name\0value\0" (decoding only shortens), and the
// value of a pair without "=" is the NUL that ends its name. So the memory
// of a request is its text plus two pointers per pair, whatever its shape.
// Takes text, which goes with the last string (or now, on failure).
int DecodeUrlEncoded(char* text, char*** names, char*** values) {
  const size_t length = strlen(text);
  int count = 1;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] == '&') ++count;
  }
  char** nameArray = static_cast<char**>(malloc(static_cast<size_t>(count) * sizeof(char*)));
  char** valueArray = static_cast<char**>(malloc(static_cast<size_t>(count) * sizeof(char*)));
  if (nameArray == nullptr || valueArray == nullptr ||
      !CgiAdoptBlock(text, length + 1, static_cast<size_t>(count) * 2)) {
    free(nameArray);
    free(valueArray);
    free(text);
    return kCgiNoMemory;
  }
  char* pair = text;
  for (int i = 0; i < count; ++i) {
    char* end = strchr(pair, '&');
    if (end == nullptr) end = pair + strlen(pair);
    char* const next = *end != '\0' ? end + 1 : end;
    // Cut first: a "%" right before the "&" has no digits after it.
    *end = '\0';
    cgiUnescape(pair);
    // The decoded pair ends at its first NUL (a "%00" ends it early).
    char* equals = strchr(pair, '=');
    char* value = pair + strlen(pair);
    if (equals != nullptr) {
      *equals = '\0';
      value = equals + 1;
    }
    cgiTrimValue(value, false, true);
    nameArray[i] = pair;
    valueArray[i] = value;
    pair = next;
  }
  *names = nameArray;
  *values = valueArray;
  return count;
}

// A body of at most kCgiSmallBody bytes, read at once.
int ReadSmallBody(int length, char** body) {
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (buffer == nullptr) return kCgiNoMemory;
  int total = 0;
  while (total < length) {
    const ssize_t got = CgiReadInput(buffer + total, static_cast<size_t>(length - total));
    if (got <= 0) break;
    total += static_cast<int>(got);
  }
  if (total != length) {
    free(buffer);
    return kCgiShortRead;
  }
  buffer[length] = '\0';
  *body = buffer;
  return 0;
}

// A larger body: the buffer doubles as data arrives, up to the announced
// length, so a CONTENT_LENGTH far beyond the real body allocates only what
// the body brings.
int ReadLargeBody(int length, char** body) {
  size_t capacity = length < kFirstBodyChunk ? static_cast<size_t>(length) : kFirstBodyChunk;
  char* buffer = static_cast<char*>(malloc(capacity + 1));
  if (buffer == nullptr) return kCgiNoMemory;
  size_t total = 0;
  while (total < static_cast<size_t>(length)) {
    if (total == capacity) {
      size_t grownCapacity = capacity * 2;
      if (grownCapacity > static_cast<size_t>(length)) grownCapacity = static_cast<size_t>(length);
      char* grown = static_cast<char*>(realloc(buffer, grownCapacity + 1));
      if (grown == nullptr) {
        free(buffer);
        return kCgiNoMemory;
      }
      buffer = grown;
      capacity = grownCapacity;
    }
    const ssize_t got = CgiReadInput(buffer + total, capacity - total);
    if (got < 0) {
      free(buffer);
      return kCgiReadError;
    }
    if (got == 0) {
      free(buffer);
      return kCgiBodyEnded;
    }
    total += static_cast<size_t>(got);
  }
  buffer[length] = '\0';
  *body = buffer;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- cgiParseInput

int cgiParseInput(char*** names, char*** values, char*** fileNames, char*** contentTypes,
                  const char* uploadDir) {
  char** nameArray = nullptr;
  char** valueArray = nullptr;
  if (names != nullptr) *names = nullptr;
  if (values != nullptr) *values = nullptr;
  const char* method = getenv("REQUEST_METHOD");
  if (method == nullptr) return 0;

  char* text = nullptr;
  if (strcmp(method, "POST") == 0) {
    const char* contentType = getenv("CONTENT_TYPE");
    if (contentType != nullptr && strncasecmp(contentType, "multipart/form-data;", 20) == 0) {
      const int count = cgiParseMultipart(names, values, fileNames, contentTypes, uploadDir);
      if (count == kCgiDiskFull || count == kCgiTooManyParts || count == kCgiTooManyFiles) return count;
      return count < 0 ? kCgiMultipart : count;
    }
    // Absent, 0, negative, not a number, or beyond what an int buffer can
    // hold: no usable length.
    long long length = 0;
    if (!CgiParseLength(getenv("CONTENT_LENGTH"), INT_MAX - 1, &length) || length == 0) {
      return kCgiNoLength;
    }
    const int rc = length > kCgiSmallBody ? ReadLargeBody(static_cast<int>(length), &text)
                                          : ReadSmallBody(static_cast<int>(length), &text);
    if (rc != 0) return rc;
  } else if (strcmp(method, "GET") == 0) {
    const char* query = getenv("QUERY_STRING");
    if (query == nullptr || query[0] == '\0') return 0;
    text = CgiCopyText(query);
    if (text == nullptr) return kCgiNoMemory;
  } else {
    return 0;
  }
  const int count = DecodeUrlEncoded(text, &nameArray, &valueArray);
  if (count < 0) return count;
  if (names == nullptr || values == nullptr) {
    cgiFreeParams(count, nameArray, valueArray, nullptr, nullptr);
    return count;
  }
  *names = nameArray;
  *values = valueArray;
  return count;
}
