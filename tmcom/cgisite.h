// Where a request comes from, as far as the browser tells: whether a form
// post was made by a page of another site (cross-site request forgery).
// Browsers of today send Sec-Fetch-Site; older ones send at least Origin
// with a POST, which is then compared with the request's own host. A client
// that sends neither (a script, a very old browser) is taken as it always
// was. Reads the CGI environment only; plain functions without state.
//
//   HTTP_SEC_FETCH_SITE=same-origin, same-site or none       -> not cross-site
//   HTTP_SEC_FETCH_SITE=cross-site (or any other value)      -> cross-site
//   no Sec-Fetch-Site, HTTP_ORIGIN=https://a.example, HTTPS=on,
//     HTTP_HOST=a.example:443                                -> not cross-site
//   no Sec-Fetch-Site, HTTP_ORIGIN=http://evil.example       -> cross-site
//   HTTP_ORIGIN=null (sandboxed frame, privacy redirect)     -> cross-site
//   neither header                                           -> not cross-site
#ifndef TMCOM_CGISITE_H
#define TMCOM_CGISITE_H

// true when the browser says the request was made by another site's page.
bool cgiIsCrossSiteRequest();

// true when origin ("scheme://host[:port]") names the host hostHeader
// (the Host header, "host[:port]") under scheme ("http", "https", or null
// when the server does not say; the scheme is then not compared). Hosts
// compare ignoring case; a default port (80, 443) counts as no port.
bool cgiOriginMatchesHost(const char* origin, const char* hostHeader, const char* scheme);

#endif
