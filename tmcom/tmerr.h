/// \file
/// Status codes of the common library (request decoding, code conversion,
/// HTML conversion, template engine, page renderer). The codes are per module
/// and overlap.
#ifndef TMCOM_TMERR_H
#define TMCOM_TMERR_H

/// @name cgiParseInput
///@{
constexpr int kCgiNoMemory = -1;     ///< out of memory (also: multipart failure inside)
constexpr int kCgiBodyEnded = -2;    ///< stdin ended before CONTENT_LENGTH bytes (large bodies)
constexpr int kCgiNoLength = -3;     ///< POST without multipart: CONTENT_LENGTH absent, 0 or not a number
constexpr int kCgiReadError = -4;    ///< read error on stdin (large bodies)
constexpr int kCgiShortRead = -5;    ///< single read of a small body came up short
constexpr int kCgiMultipart = -10;   ///< multipart body could not be decoded
constexpr int kCgiTooManyParts = -11;  ///< multipart body with more parts than the limit
constexpr int kCgiTooManyFiles = -12;  ///< multipart body with more uploaded files than the limit
constexpr int kCgiDiskFull = -15;    ///< an upload could not be spooled: the disk (or the quota) is full
///@}

/// @name cgiSetParam, cgiAddParam
///@{
constexpr int kCgiParamBadArg = -2;  ///< absent name or set
constexpr int kCgiParamNoMemory = -3;  ///< out of memory
///@}

/// @name Japanese code conversion
///@{
constexpr int kConvBadArg = -9;      ///< missing argument or charset name
constexpr int kConvOpen = -10;       ///< no converter for the charset name
constexpr int kConvFailed = -12;     ///< the conversion failed
///@}

/// @name HTML text conversion (ConvertText)
///@{
constexpr int kHtmlBadArg = -50;     ///< absent text or result, end before start, mode <= 0
constexpr int kHtmlNoMemory = -51;   ///< out of memory
///@}

/// @name Template output engine (OutputTemplateFile)
///@{
constexpr int kTplOpen = -1;         ///< template file could not be opened
constexpr int kTplWrite = -2;        ///< the output writer reported a failure
constexpr int kTplNoMemory = -3;     ///< out of memory in the OPTION pass
constexpr int kTplFailed = -10;      ///< any other failure
constexpr int kTplNoValue = -99;     ///< inside a handler: a variable without value
///@}

/// @name Page template renderer (comHtmlTemplate)
/// Errors of its variables list (cmsbase/cmserr.h, kList*) are handed on as
/// they are.
///@{
constexpr int kRenderBadArg = -50;    ///< absent or empty name, path too long, bad buffer size
constexpr int kRenderNoMemory = -51;  ///< out of memory
constexpr int kRenderNoFile = -52;    ///< Render with no file set
constexpr int kRenderOpen = -53;      ///< the template file can't be opened
constexpr int kRenderRead = -54;      ///< reading the template file failed
constexpr int kRenderTooLarge = -55;  ///< the template file is 2147483647 bytes or larger
constexpr int kRenderWrite = -56;     ///< standard output refused the section
///@}

#endif
