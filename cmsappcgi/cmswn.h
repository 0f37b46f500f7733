// CMSWn: the base of every HTML screen. A screen is one template file of the
// request's language ("zemtapage/<lang>/<page name>"), written to standard
// output in sections by its comHtmlTemplate: the HTTP header, the head up to
// the "<!--meta_s-->" line, the META line, up to "<!--css_s-->", the
// stylesheet LINK line, then the rest of the page after "<!--css_e-->" with
// the standard and the screen's variables filled in. Subclasses add
// variables and sections through the virtual operations. A screen also
// carries the flow of a form that only changes data and redirects
// (ProcessForm), which refuses forms posted from pages of other origins.
//
// The screen belongs to whoever constructs it (on the stack, for one page);
// the application is not owned and must outlive it. The renderer lives from
// OpenPage to ClosePage. Single-threaded.
//
// Failures are written as error log entries with the source name "CMSWn" and
// the line numbers the operations below name; codes (cmsbase/cmserr.h):
// kErrScreenNoApp (no renderer or application), kErrScreenWrite (a section or
// variable could not be written), kErrScreenMemory, kErrCommit, kErrCrossOrigin;
// the hooks' codes pass through.
//
// Escaping: the standard variables a request can influence ("lang", "cmd")
// are set with mode 1 and belong in double-quoted attributes or page text;
// "form", "cginm", "docroot" and "cginmmain" are installation values set
// unchanged (mode 0). A subclass sets every request value with mode 1 or 2
// (see tmcom/comhtmltemplate.h).
#ifndef CMSAPPCGI_CMSWN_H
#define CMSAPPCGI_CMSWN_H

#include "cmsbase/cmsstring.h"

class CMSAppCgi;
class comHtmlTemplate;

class CMSWn {
 public:
  static constexpr char kDefaultStylesheet[] = "config/all.css";
  static constexpr int kQuerySize = 4096;  // the query buffer Action fills, the NUL included
  // The line the page's own copyright variable shows.
  static constexpr char kCopyright[] = "Copyright (C) 2026 zemta project";
  // "aname" and "ver" when the language resources do not name them.
  static constexpr char kDefaultProductName[] = "Tolvan - Group eMail";
  static constexpr char kDefaultVersion[] = "V3.0IR1.0";

  explicit CMSWn(CMSAppCgi* app);
  CMSWn(const CMSWn&) = delete;
  CMSWn& operator=(const CMSWn&) = delete;

  // Virtual slots 0 to 21, in this order. Each returns 0 or a code.

  // BuildPage; its failure is logged (line 1031) and returned.
  [[nodiscard]] virtual int Show();
  // Hook run before a page is built or a form processed: 0 goes on.
  [[nodiscard]] virtual int CheckRequest();
  // Releases the renderer.
  virtual int ClosePage();
  // CheckRequest, OpenPage, SetTemplate, WriteHead, SetScreenVariables,
  // WriteBody, ClosePage; the first failure is logged with its step's line,
  // the page is closed and the code returned.
  [[nodiscard]] virtual int BuildPage();
  // Creates the renderer.
  [[nodiscard]] virtual int OpenPage();
  // Points the renderer at "zemtapage/<lang>/<page name>" and makes sure the
  // file can be read before anything of the page is written, so that a
  // missing template still leaves room for a plain-text answer.
  [[nodiscard]] virtual int SetTemplate();
  // WriteMeta, WriteStylesheet, SetStandardVariables, SetPageVariables.
  [[nodiscard]] virtual int WriteHead();
  // HTTP header, the template up to "<!--meta_s-->" (which sees only
  // "aname"), then the META line; the next section starts after
  // "<!--meta_e-->".
  [[nodiscard]] virtual int WriteMeta();
  // The download headers when the download flag is set, else the HTML
  // header; first "Cache-Control: no-store" when the request has a current
  // user (the page shows that user's data).
  [[nodiscard]] virtual int WriteHttpHeader();
  // The template up to "<!--css_s-->", then the LINK line of the stylesheet
  // under the document root's "css/"; the next section starts after
  // "<!--css_e-->". An empty stylesheet name writes nothing.
  [[nodiscard]] virtual int WriteStylesheet();
  // form, cginm, docroot, lang, cginmmain, cmd, ver, aname, copyright.
  [[nodiscard]] virtual int SetStandardVariables();
  // Hooks for the variables of a page class and of one screen.
  [[nodiscard]] virtual int SetPageVariables();
  [[nodiscard]] virtual int SetScreenVariables();
  // The rest of the page (RenderSection).
  [[nodiscard]] virtual int WriteBody();
  // Writes the renderer's current section.
  [[nodiscard]] virtual int RenderSection();
  [[nodiscard]] virtual int CreateRenderer();
  virtual void ReleaseRenderer();
  // A form that changes data: refuses a request from a page of another
  // origin (kErrCrossOrigin, nothing run; tmcom/cgiorigin.h), then
  // CheckRequest, Action, the commit of the application's database
  // connection, and a redirect: to the command's page when Action returned
  // 1, to the program when it returned 0.
  [[nodiscard]] virtual int ProcessForm();
  // Hook: does the form's work and may fill query (size bytes, starts
  // empty) for the redirect. 0 redirect to the program, 1 to the command's
  // page, negative: error (nothing is committed).
  [[nodiscard]] virtual int Action(char* query, int size);
  // Redirect to "<program>?pg=<command>" (the command URL-encoded) or to
  // "<program>?", with query appended.
  [[nodiscard]] virtual int RedirectToPage(const char* query);
  [[nodiscard]] virtual int RedirectToScript(const char* query);
  // "<OPTION value="">" and the resource "comselect": the empty choice of a
  // SELECT.
  virtual int WriteEmptyOption();

  virtual ~CMSWn();

  [[nodiscard]] int SetPageName(const char* name) { return pageName_.SetText(name); }
  const char* GetPageName() const { return pageName_.GetText(); }
  // "" : no LINK line.
  [[nodiscard]] int SetStylesheet(const char* name) { return stylesheet_.SetText(name); }
  const char* GetStylesheet() const { return stylesheet_.GetText(); }
  void SetDownload(bool on) { download_ = on; }
  bool IsDownload() const { return download_; }
  CMSAppCgi* GetApp() const { return app_; }
  // Valid between OpenPage and ClosePage; null otherwise.
  comHtmlTemplate* GetRenderer() const { return renderer_; }

 protected:
  // Renders the template from the line after begin's (null: where the last
  // section ended) up to end's line (null: the end of the file): a screen
  // with sections of its own writes them one by one.
  [[nodiscard]] int RenderBetween(const char* begin, const char* end);
  // Sets variable name to value escaped for HTML (mode 1), replacing an
  // earlier value: 0, or kErrScreenWrite (logged with the name).
  [[nodiscard]] int SetEscapedVariable(const char* name, const char* value);

  // "<program>?pg=<command>": the command comes from the request, so it is
  // URL-encoded and stays the one value of "pg" (no parameter, fragment or
  // scheme of its own). 0, or kErrScreenMemory (not logged).
  [[nodiscard]] int CommandPageAddress(CMSString* out) const;

  CMSString pageName_;
  CMSString stylesheet_;
  CMSAppCgi* app_;
  bool download_;
  comHtmlTemplate* renderer_;
};

#endif
