#include "cmsbase/cmslogmask.h"

#include <cstring>

#include "cmsbase/cmstext.h"

namespace {

// Names whose values are secrets: session tokens and keys, the login
// form's token and cookie, the login's password (a form sent by GET, or a
// query string in a log entry of a failed decoding, would carry it).
const char* const kTokenNames[] = {"rssid", "zemtasid", "zemtakey", "zemtapre", "logintoken", "password"};

// Characters that end a name=value pair in the texts the logs carry: query
// strings, cookie headers, "name=[value]" entries, blanks between fields.
bool EndsPair(char c) {
  return c == '\0' || c == '&' || c == ';' || c == ',' || c == '[' || c == ']' || c == '"' ||
         c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == '?' || IsAsciiSpace(c);
}

// The byte "%" and two characters give, exactly as the request decoder
// computes it (any two characters count, hexadecimal or not).
char DecodedByte(char high, char low) {
  auto digit = [](unsigned char c) -> unsigned {
    return c > 64 ? static_cast<unsigned>(c & ~0x20) - 55u : static_cast<unsigned>(c) - 48u;
  };
  return static_cast<char>((16u * digit(static_cast<unsigned char>(high)) +
                            digit(static_cast<unsigned char>(low))) & 0xFFu);
}

// If the pair text[0..length) decodes (as the request decoder decodes a
// pair: "+" and "%xx" first, then the cut at "=") to a token name followed
// by "=", returns that name; else null.
const char* TokenNameOf(const char* text, size_t length) {
  char decoded[16];
  size_t n = 0;
  for (size_t i = 0; i < length && n < sizeof decoded - 1; ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < length) {
      c = DecodedByte(text[i + 1], text[i + 2]);
      i += 2;
    }
    decoded[n++] = c;
    if (c == '=') break;
  }
  decoded[n] = '\0';
  for (const char* name : kTokenNames) {
    size_t nameLength = strlen(name);
    if (n == nameLength + 1 && decoded[nameLength] == '=' &&
        StartsWithIgnoringCase(decoded, name)) {
      return name;
    }
  }
  return nullptr;
}

struct Output {
  char* out;
  size_t size;
  size_t used;
  void Put(const char* text, size_t length) {
    for (size_t i = 0; i < length && used + 1 < size; ++i) out[used++] = text[i];
  }
  void Put(const char* text) { Put(text, strlen(text)); }
};

}  // namespace

int MaskSessionTokens(const char* text, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  Output sink{out, outSize, 0};
  text = OrEmpty(text);
  int masked = 0;
  bool pairStart = true;
  for (const char* p = text; *p;) {
    if (!pairStart) {
      // "=" also starts a pair: "HTTP_COOKIE=zemtasid=..." carries one after it.
      pairStart = EndsPair(*p) || *p == '=';
      sink.Put(p, 1);
      ++p;
      continue;
    }
    size_t length = 0;
    while (!EndsPair(p[length])) ++length;
    const char* name = length > 0 ? TokenNameOf(p, length) : nullptr;
    if (!name) {
      pairStart = false;
      continue;
    }
    ++masked;
    sink.Put(name);
    sink.Put("=");
    const char* rest = p + length;
    // "name=[value]": the bracketed value is the token.
    const char* equals = static_cast<const char*>(memchr(p, '=', length));
    if (equals && equals + 1 == rest && *rest == '[') {
      const char* close = strchr(rest, ']');
      sink.Put("[");
      sink.Put(kTokenMask);
      if (close) {
        rest = close;
      } else {
        rest += strlen(rest);
      }
    } else {
      sink.Put(kTokenMask);
    }
    p = rest;
    pairStart = false;
  }
  out[sink.used] = '\0';
  return masked;
}
