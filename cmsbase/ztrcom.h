/// \file
/// ZTRCom: the sender of the browser client's XML definition files. The
/// "text/xml" header goes out only while the response has none (see
/// ResponseHeaderSent, cmsbase/cmslog.h), before the file is opened, so a
/// fallback file follows the same header.
#ifndef CMSBASE_ZTRCOM_H
#define CMSBASE_ZTRCOM_H

/// Sends the file at path through the template engine with the variable
/// "docroot" filled in: 0 when the file was sent, -1 when not.
[[nodiscard]] int SendXmlFile(const char* path);

#endif
