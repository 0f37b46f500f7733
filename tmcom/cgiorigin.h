/// \file
/// Where a state-changing request comes from, as far as the browser tells:
/// whether a form post was made by a page of another origin (cross-site
/// request forgery, also from another port or another host of the same site,
/// which share the browser's cookies). A request is taken only from its own
/// origin: the scheme, host and port it was sent to. Browsers of today send
/// Sec-Fetch-Site and, with a POST, Origin; each is checked when present. A
/// client that sends neither (a script, a very old browser) is taken as it
/// always was. Reads the CGI environment only; plain functions without state.
///
/// \verbatim
///   HTTP_SEC_FETCH_SITE=same-origin or none                   -> own origin
///   HTTP_SEC_FETCH_SITE=same-site, cross-site (or any other)  -> cross-origin
///   HTTP_ORIGIN=https://a.example, HTTPS=on,
///     HTTP_HOST=a.example:443                                 -> own origin
///   HTTP_ORIGIN=http://a.example:8081, HTTP_HOST=a.example:8080
///                                                             -> cross-origin (port)
///   HTTP_ORIGIN=http://a.example, HTTPS=on, HTTP_HOST=a.example
///                                                             -> cross-origin (scheme)
///   HTTP_ORIGIN=null (sandboxed frame, privacy redirect)      -> cross-origin
///   HTTP_ORIGIN set, no HTTP_HOST                             -> cross-origin
///   neither header                                            -> own origin
/// \endverbatim
///
/// Both headers are checked when both come: "same-origin" with an Origin of
/// another port is refused.
#ifndef TMCOM_CGIORIGIN_H
#define TMCOM_CGIORIGIN_H

/// true when the browser says the request was made by a page of another
/// origin than the request's own.
bool cgiIsCrossOriginRequest();

/// The request's scheme as the server says it: "https" when HTTPS is set and
/// not "off" (lighttpd, Apache's mod_ssl, IIS), else REQUEST_SCHEME, else
/// "http". A server that says neither serves plain HTTP; were it HTTPS after
/// all, an https Origin would be refused, never wrongly admitted.
const char* cgiRequestScheme();

/// true when origin ("scheme://host[:port]", as browsers send it) is exactly
/// the origin of a request under scheme to hostHeader (the Host header,
/// "host[:port]"): the same scheme, host and port. Scheme and host compare
/// ignoring case, and a scheme's default port (80, 443) counts as no port;
/// nothing else is normalised ("a.example." is not "a.example"). A null
/// scheme or host matches nothing.
bool cgiOriginMatchesHost(const char* origin, const char* hostHeader, const char* scheme);

#endif
