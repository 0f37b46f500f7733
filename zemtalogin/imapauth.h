// The login's IMAP backend: a login id and password are right when the
// mail server takes them, checked by logging in to it through libcurl and
// out again. Plain functions, nothing kept between calls but libcurl's
// global state, which the first check makes and the process keeps.
//
// What a check will not do, whatever the settings say:
//   - send the password in clear text to a server off loopback: "imaps"
//     (TLS from the start) and "starttls" (TLS before the login, or no
//     login) are the only ways to a remote server; "none" is refused unless
//     every address libcurl connects to is 127.0.0.0/8 or ::1, checked as
//     each connection is made (the host's name proves nothing);
//   - trust a certificate the system's CA certificates (or "imapcafile")
//     do not vouch for, or one of another host; use TLS below 1.2;
//   - speak anything but IMAP (no proxy from the environment, no redirect,
//     no .netrc), or wait longer than "imaptimeout" in all;
//   - send a login id or password with CR or LF (a second IMAP command) or
//     an empty one (libcurl then skips the login instead of failing it);
//   - take a server's PREAUTH greeting (logged in before any password) as
//     a password checked;
//   - log the password: the error log entry names the server, the curl
//     code and libcurl's text, never the login id or the password.
//
// The server must offer SASL PLAIN or LOGIN (every current IMAP server does
// over TLS): the password is sent as it is, not through a mechanism that
// needs more than the password (Kerberos, NTLM).
#ifndef ZEMTALOGIN_IMAPAUTH_H
#define ZEMTALOGIN_IMAPAUTH_H

#include <sys/socket.h>

#include <cstddef>

#include "cmsbase/cmsstring.h"

enum ImapSecurity {
  kImapSecurityImaps,     // "imaps": TLS from the start (port 993)
  kImapSecurityStarttls,  // "starttls": STARTTLS before the login, required (port 143)
  kImapSecurityNone,      // "none": no TLS, for a server on loopback only (port 143)
};

constexpr int kImapTimeoutDefault = 10;  // seconds, "imaptimeout" unset
constexpr int kImapTimeoutMax = 120;     // a login page waits no longer
constexpr int kImapHostMax = 253;        // the longest DNS name
constexpr int kImapTextMax = 1024;       // longest login id or password sent

// The mail server, from the configuration file "app":
//   imaphost      its name or IP address: "mail.example.jp", "127.0.0.1",
//                 "::1" (or "[::1]"); required
//   imapsecurity  "imaps" (the default), "starttls" or "none"
//   imapport      1 to 65535; 993 for imaps, else 143
//   imaptimeout   seconds the whole check may take, 1 to 120; 10
//   imapcafile    an absolute path of the CA certificates (PEM) that vouch
//                 for the server's certificate, for a private CA; unset:
//                 the system's
struct ImapSettings {
  CMSString host;  // without brackets
  int port = 993;
  ImapSecurity security = kImapSecurityImaps;
  int timeout = kImapTimeoutDefault;
  CMSString caFile;  // "": the system's CA certificates
};

// Fills out from the configuration (loaded): 0; -10404 a value that is
// missing (imaphost) or not one of the above, with an error log entry
// naming the key; -10001 no out; -3 out of memory.
[[nodiscard]] int ImapReadSettings(ImapSettings* out);

// Logs in to the server of settings as loginId with password, and out:
//   0       the server took them
//   -10400  kErrImapRefused: the server refused them, or they were not
//           sent (empty, longer than kImapTextMax, CR or LF in either)
//   -10401  kErrImapUnreachable: unknown host, connection refused or cut
//   -10402  kErrImapTimeout: no answer within settings.timeout seconds
//   -10403  kErrImapTls: STARTTLS not offered, TLS handshake failed, or
//           the certificate is not trusted or not the host's
//   -10404  kErrImapSettings: settings out of the ranges above, a CA file
//           libcurl can't read, or "none" for an address off loopback
//           (nothing is sent to it)
//   -10405  kErrImapFailed: an answer that is not IMAP, a PREAUTH greeting,
//           or libcurl failed otherwise
// Every failure writes one error log entry.
[[nodiscard]] int ImapCheckLogin(const ImapSettings& settings, const char* loginId, const char* password);

// Whether address (of length bytes) is a loopback address: IPv4
// 127.0.0.0/8, IPv6 ::1, or 127.0.0.0/8 mapped into IPv6.
bool ImapIsLoopbackAddress(const struct sockaddr* address, size_t length);

#endif
