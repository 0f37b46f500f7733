/// \file
/// Status codes of the foundation and of the framework. Every operation
/// returns an int: 0 success, a negative code below for failure, and for the
/// application's steps kFinished (1) for "request done, no error".
/// The small codes (-1 to -99) are per module and overlap between modules;
/// the framework codes (-10001 down) are shared by the whole product.
#ifndef CMSBASE_CMSERR_H
#define CMSBASE_CMSERR_H

constexpr int kOk = 0;        ///< success
constexpr int kFinished = 1;  ///< the request is finished, nothing more to do

/// @name CMSString
///@{
constexpr int kStrNoMemory = -3;   ///< memory exhausted
constexpr int kStrTooLong = -30;   ///< text does not fit a fixed buffer
///@}

/// @name CMSList
///@{
constexpr int kListNoSlots = -1;   ///< the slot array could not be allocated
constexpr int kListBadArg = -2;    ///< absent output, negative length, bad position
constexpr int kListNoMemory = -3;  ///< memory exhausted
constexpr int kListNoRecord = -4;  ///< no record at that index
///@}

/// @name Setting objects (CMSio family)
///@{
constexpr int kIoBadArg = -2;      ///< absent key or name, or path too long
constexpr int kIoNoMemory = -3;    ///< memory exhausted
constexpr int kIoNoLast = -4;      ///< no record to continue
constexpr int kIoNoPath = -11;     ///< no path set
constexpr int kIoNoRecord = -20;   ///< no such record
///@}

/// @name NUFileIO
///@{
constexpr int kFioNoObject = -2;   ///< absent setting object
constexpr int kFioOpen = -10;      ///< data or temporary file can't be opened
constexpr int kFioWrite = -12;     ///< write failure
constexpr int kFioRename = -13;    ///< temporary file can't be renamed
constexpr int kFioReadLock = -14;  ///< read lock failed for another reason
constexpr int kFioWriteLock = -15; ///< write lock failed for another reason
constexpr int kFioNoFile = -16;    ///< the file or its lock file does not exist
constexpr int kFioBusy = -17;      ///< lock not obtained within the retries, or rename refused
///@}

/// @name Dates
///@{
constexpr int kDateBadValue = -31;  ///< not a valid value of the exact length
constexpr int kDateNotDate = -32;   ///< not numeric, or can't be stored
constexpr int kDateInvalid = -33;   ///< numeric but not a valid date, or a missing part
constexpr int kAddDaysNoDate = -99; ///< AddDays: absent date
constexpr int kAddDaysShort = -1;   ///< AddDays: shorter than 8 characters
constexpr int kAddDaysNotNum = -2;  ///< AddDays: not numeric
constexpr int kAddDaysBadDate = -3; ///< AddDays: not a valid date
constexpr int kAddDaysRange = -4;   ///< AddDays: the result leaves the years 0 to 9999
///@}

/// @name Logs
///@{
constexpr int kLogNoPath = -99;    ///< RegisterLogFile without a path
constexpr int kLogNoMemory = -10;  ///< RegisterLogFile out of memory
///@}

/// @name XML result writer
///@{
constexpr int kXmlNotEmpty = -8;   ///< AddElement on an item list that is not empty
constexpr int kXmlNoStatus = -9;   ///< WriteResult without a status
constexpr int kXmlNoMemory = -3;   ///< memory exhausted
///@}

/// @name Framework codes
///@{
constexpr int kErrNoArg = -10001;           ///< absent argument
constexpr int kErrNoMemory = -10002;        ///< out of memory
constexpr int kErrSessionDirs = -10003;     ///< session directories can't be created
constexpr int kErrSessionLock = -10004;     ///< session lock file can't be created
constexpr int kErrPrivateCopy = -10005;     ///< private database template can't be copied
constexpr int kErrSessionRandom = -10006;   ///< the system's random source gave no session id
constexpr int kErrCrypto = -10007;          ///< the cryptographic library (libsodium) can't start, or a hash can't be made
constexpr int kErrEmptyCookie = -10010;     ///< empty session cookie value
constexpr int kErrNotAuth = -10011;         ///< not authenticated, or no current user
constexpr int kErrNoName = -10012;          ///< setting without a name; no configuration instance
constexpr int kErrAddrBlank = -10013;       ///< blank inside a mail address token
constexpr int kErrLoginChar = -10014;       ///< login id with a character outside the allowed set
constexpr int kErrUserIdLong = -10015;      ///< user id too long for the placeholder login id
constexpr int kErrBadUserId = -10016;       ///< user id not usable in a file name (IsUserId)
constexpr int kErrTableLoad = -10021;       ///< a table object failed to load or open
constexpr int kErrDbOpen = -10022;          ///< database open or attach failed
constexpr int kErrDbOpen1002 = -10023;      ///< database open or attach failed with -1002
constexpr int kErrCommit = -10024;          ///< commit or rollback failed
constexpr int kErrResource = -10028;        ///< language resource file can't be read
constexpr int kErrPrivateCreate = -10029;   ///< user's private database can't be created
constexpr int kErrConfigStore = -10032;     ///< a configuration record can't be stored
constexpr int kErrDiskFull = -10040;        ///< the disk (or the quota) refused a write: ENOSPC, EDQUOT, SQLITE_FULL
constexpr int kErrUserUnique = -10053;      ///< user insert violated uniqueness
constexpr int kErrUserFile = -10055;        ///< a user's file can't be removed
constexpr int kErrLang = -10100;            ///< language refused, or no acceptable "lang" cookie
constexpr int kErrAcceptLang = -10101;      ///< HTTP_ACCEPT_LANGUAGE not acceptable
constexpr int kErrSharePath = -10102;       ///< the share path file exists but can't be read
constexpr int kErrBodyEnded = -10111;       ///< request body ended early
constexpr int kErrNoLength = -10112;        ///< POST without a usable CONTENT_LENGTH
constexpr int kErrBodyRead = -10113;        ///< read error on the request body
constexpr int kErrShortRead = -10114;       ///< short read of a small request body
constexpr int kErrMultipart = -10115;       ///< multipart body can't be decoded
constexpr int kErrDecode = -10116;          ///< request decoding failed otherwise
constexpr int kErrAfterDecode = -10117;     ///< session or command step failed after decoding
constexpr int kErrTooManyParts = -10118;    ///< multipart form with more parts than "maxformparts"
constexpr int kErrTooManyFiles = -10119;    ///< multipart form with more uploads than "maxuploadfiles"
constexpr int kErrAddrNonAscii = -10301;    ///< non-ASCII byte in a mail address token
constexpr int kErrAddrSpecial = -10302;     ///< special character in a mail address token
///@}

/// @name The login's IMAP backend (zemtalogin/imapauth.h), -10400 to -10419
///@{
constexpr int kErrImapRefused = -10400;     ///< the IMAP server refused the login id and password, or they can't be sent
constexpr int kErrImapUnreachable = -10401; ///< the IMAP server can't be reached: unknown host, connection refused or cut
constexpr int kErrImapTimeout = -10402;     ///< the IMAP server did not answer within "imaptimeout"
constexpr int kErrImapTls = -10403;         ///< no TLS with the IMAP server: STARTTLS not offered, handshake or certificate refused
constexpr int kErrImapSettings = -10404;    ///< IMAP settings missing or wrong, or security "none" for a server off loopback
constexpr int kErrImapFailed = -10405;      ///< the IMAP server's answer can't be used, or libcurl failed otherwise
///@}

/// @name Login (zemtalogin.exe), -10420 to -10439; -10400 to -10419 are its IMAP backend's
///@{
constexpr int kErrLoginRefused = -10420;    ///< wrong login id or password, or an account without a password
constexpr int kErrLoginThrottled = -10421;  ///< too many failed logins for the login id or the address: not checked
constexpr int kErrLoginForm = -10422;       ///< the login form's token is missing or not the one of its cookie
constexpr int kErrLoginBackend = -10423;    ///< "authbackend" names no authentication backend
constexpr int kErrLoginState = -10424;      ///< the failed-login counts can't be locked, read or written
///@}

/// @name Screens and the XML definition service, -20001 down
///@{
constexpr int kErrScreenMemory = -20002;    ///< out of memory in a screen
constexpr int kErrScreenNoApp = -20010;     ///< screen without renderer or application
constexpr int kErrScreenWrite = -20023;     ///< a template section or variable can't be written
constexpr int kErrCrossOrigin = -20030;     ///< a form that changes data was posted by a page of another origin
constexpr int kErrXmlName = -20052;         ///< parameter "xml" contains ".."
///@}

/// Outcomes that are a client's normal lot, which anyone can cause at will:
/// no session, or a forged, expired or doubled one (kErrNotAuth), a form from
/// a page of another origin, a form over the part or upload limits, a login
/// that was refused (by the mail server or here), throttled or posted without its form's
/// token. They are answered as any failure is, but write no report file
/// (CMSApp::WriteReport), or a stranger could fill the disk one request at a
/// time.
constexpr bool IsClientOutcome(int code) {
  return code == kErrNotAuth || code == kErrCrossOrigin || code == kErrTooManyParts ||
         code == kErrTooManyFiles || code == kErrImapRefused || code == kErrLoginRefused ||
         code == kErrLoginThrottled || code == kErrLoginForm;
}

/// The login's codes and its backends' (-10400 to -10439): the login page
/// says them itself, where the user can try again.
constexpr bool IsLoginCode(int code) { return code <= -10400 && code >= -10439; }

constexpr int kTokenMalformed = -1;  ///< session token: not a text the token scrambler makes

#endif
