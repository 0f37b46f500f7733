/// \file
/// CMSWn, the base of every HTML screen.
#ifndef CMSAPPCGI_CMSWN_H
#define CMSAPPCGI_CMSWN_H

#include "cmsbase/cmsstring.h"

class CMSAppCgi;
class comHtmlTemplate;

/// The base of every HTML screen. A screen is one template file of the
/// request's language ("zemtapage/<lang>/<page name>"), written to standard
/// output in sections by its comHtmlTemplate: the HTTP header, the head up
/// to the "<!--meta_s-->" line, the META line, up to "<!--css_s-->", the
/// stylesheet LINK line, then the rest of the page after "<!--css_e-->"
/// with the standard and the screen's variables filled in. Subclasses add
/// variables and sections through the hooks. A screen also carries the flow
/// of a form that only changes data and redirects (ProcessForm), which
/// refuses forms posted from pages of other origins.
///
/// The screen belongs to whoever constructs it (on the stack, for one
/// page); the application is not owned and must outlive it. The renderer
/// lives from OpenPage to ClosePage. Single-threaded.
///
/// Every operation that returns int returns 0 or a code. Failures are
/// written as error log entries with the source name "CMSWn" and a fixed
/// line number per step; codes (cmsbase/cmserr.h): kErrScreenNoApp
/// (-20010: no renderer or application), kErrScreenWrite (-20023: a
/// section or variable could not be written), kErrScreenMemory (-20002),
/// kErrCommit (-10024), kErrCrossOrigin (-20030); the hooks' codes pass
/// through.
///
/// Escaping: the standard variables a request can influence ("lang", "cmd")
/// are set with mode 1 and belong in double-quoted attributes or page text;
/// "form", "cginm", "docroot" and "cginmmain" are installation values set
/// unchanged (mode 0). A subclass sets every request value with mode 1 or 2
/// (see tmcom/comhtmltemplate.h), or with SetEscapedVariable.
///
/// The virtual functions keep their declaration order (it is the order of
/// the class's virtual table), so a group below may be interrupted by
/// another and resumed.
class CMSWn {
 public:
  /// @name Services
  ///@{

  static constexpr char kDefaultStylesheet[] = "config/all.css";  ///< the stylesheet a screen starts with
  static constexpr int kQuerySize = 4096;  ///< the query buffer Action fills, the NUL included
  /// The line the page's own copyright variable shows.
  static constexpr char kCopyright[] = "Copyright (C) 2026 zemta project";
  /// "aname" when the language resources do not name the product.
  static constexpr char kDefaultProductName[] = "Tolvan - Group eMail";
  /// "ver" when the language resources have no (or an empty) "version".
  static constexpr char kDefaultVersion[] = "V3.0IR1.0";

  /// A screen of app (not owned; may be null only for a screen that never
  /// writes: the operations that need it answer kErrScreenNoApp), with no
  /// page name and the default stylesheet.
  explicit CMSWn(CMSAppCgi* app);
  CMSWn(const CMSWn&) = delete;
  CMSWn& operator=(const CMSWn&) = delete;

  /// Writes the page: BuildPage; its failure is logged (line 1031) and
  /// returned, the page written so far staying written.
  [[nodiscard]] virtual int Show() final;
  ///@}

  /// @name Hooks
  ///@{

  /// Hook, run first by BuildPage and ProcessForm: 0 goes on, a code stops
  /// the page or form with that code. Default: 0.
  [[nodiscard]] virtual int CheckRequest();
  ///@}

  /// @name Internals
  /// The steps of BuildPage, in the order it runs them.
  ///@{

  /// Releases the renderer: 0.
  virtual int ClosePage();
  /// CheckRequest, OpenPage, SetTemplate, WriteHead, SetScreenVariables,
  /// WriteBody, ClosePage; the first failure is logged with its step's
  /// line, the page is closed and the code returned.
  [[nodiscard]] virtual int BuildPage() final;
  /// Creates the renderer: 0 or kErrScreenMemory (logged).
  [[nodiscard]] virtual int OpenPage();
  /// Points the renderer at "zemtapage/<lang>/<page name>" and makes sure
  /// the file can be read before anything of the page is written, so that
  /// a missing template still leaves room for a plain-text answer: 0,
  /// kErrScreenNoApp, kErrScreenMemory, kErrScreenWrite (the file can't be
  /// opened), or the renderer's failure.
  [[nodiscard]] virtual int SetTemplate();
  /// WriteMeta, WriteStylesheet, SetStandardVariables, SetPageVariables;
  /// the first failure is logged and returned.
  [[nodiscard]] virtual int WriteHead();
  /// HTTP header, the template up to "<!--meta_s-->" (which sees only
  /// "aname"), then the META line; the next section starts after
  /// "<!--meta_e-->". 0, kErrScreenNoApp, kErrScreenWrite or
  /// WriteHttpHeader's failure.
  [[nodiscard]] virtual int WriteMeta();
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: the HTTP header: the download headers when the download flag is
  /// set, else the HTML header; first "Cache-Control: no-store" when the
  /// request has a current user (the page shows that user's data). Returns
  /// 0. A screen that overrides it to add
  /// headers calls CMSWn's.
  [[nodiscard]] virtual int WriteHttpHeader();
  ///@}

  /// @name Internals
  ///@{

  /// The template up to "<!--css_s-->", then the LINK line of the
  /// stylesheet under the document root's "css/"; the next section starts
  /// after "<!--css_e-->". An empty stylesheet name writes nothing. 0,
  /// kErrScreenNoApp or kErrScreenWrite.
  [[nodiscard]] virtual int WriteStylesheet();
  /// Sets form, cginm, docroot, lang, cginmmain, cmd, ver, aname and
  /// copyright: 0, kErrScreenNoApp, or kErrScreenWrite (logged with the
  /// variable).
  [[nodiscard]] virtual int SetStandardVariables();
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: the variables of a class of pages, set after the standard ones
  /// and seen by the sections after the stylesheet. 0 goes on, a code
  /// stops the page. Default: 0.
  [[nodiscard]] virtual int SetPageVariables();
  /// Hook: the variables of one screen (GetRenderer()->SetVariable, or
  /// SetEscapedVariable), set after SetPageVariables. 0 goes on, a code
  /// stops the page. Default: 0.
  [[nodiscard]] virtual int SetScreenVariables();
  /// Hook: the rest of the page. A screen with sections of its own writes
  /// them (RenderBetween, its own output) and then calls CMSWn's. Default:
  /// RenderSection; its failure is logged and returned.
  [[nodiscard]] virtual int WriteBody();
  ///@}

  /// @name Services
  ///@{

  /// Writes the renderer's current section: 0, kErrScreenNoApp (no
  /// renderer) or kErrScreenWrite; failures are logged.
  [[nodiscard]] virtual int RenderSection();
  ///@}

  /// @name Internals
  ///@{

  /// Creates the renderer unless there is one: 0 or kErrScreenMemory
  /// (logged).
  [[nodiscard]] virtual int CreateRenderer();
  /// Deletes the renderer, if any.
  virtual void ReleaseRenderer();
  ///@}

  /// @name Services
  ///@{

  /// A form that changes data: refuses a request from a page of another
  /// origin (kErrCrossOrigin, nothing run; tmcom/cgiorigin.h), then
  /// CheckRequest, Action, the commit of the application's database
  /// connection (kErrCommit when it fails), and a redirect: to the
  /// command's page when Action returned 1, to the program when it
  /// returned 0. Any other result of Action is returned, nothing committed.
  /// 0, or the first failure.
  [[nodiscard]] virtual int ProcessForm() final;
  ///@}

  /// @name Hooks
  ///@{

  /// Hook: does the form's work and may fill query (size bytes, starts
  /// empty) for the redirect. 0 redirect to the program, 1 to the command's
  /// page, negative: error (nothing is committed). Default: 0.
  [[nodiscard]] virtual int Action(char* query, int size);
  ///@}

  /// @name Services
  ///@{

  /// Redirects to "<program>?pg=<command>" (the command URL-encoded) with
  /// query appended: 0, kErrScreenNoApp or kErrScreenMemory (logged).
  [[nodiscard]] virtual int RedirectToPage(const char* query);
  /// Redirects to "<program>?" with query appended: 0 or kErrScreenNoApp
  /// (logged).
  [[nodiscard]] virtual int RedirectToScript(const char* query);
  /// Writes "<OPTION value="">" and the resource "comselect": the empty
  /// choice of a SELECT. Always 0.
  virtual int WriteEmptyOption();

  /// Releases the renderer.
  virtual ~CMSWn();

  /// Sets the template file's name ("zemtamemolist.html"): 0, or the
  /// failure of storing it.
  [[nodiscard]] int SetPageName(const char* name) { return pageName_.SetText(name); }
  /// The template file's name ("" when none; never null).
  const char* GetPageName() const { return pageName_.GetText(); }
  /// Sets the stylesheet below the document root's "css/"; "" writes no
  /// LINK line. 0, or the failure of storing it.
  [[nodiscard]] int SetStylesheet(const char* name) { return stylesheet_.SetText(name); }
  /// The stylesheet's name (never null).
  const char* GetStylesheet() const { return stylesheet_.GetText(); }
  /// When on, the page is sent as a download (WriteHttpHeader).
  void SetDownload(bool on) { download_ = on; }
  /// Whether the page is sent as a download.
  bool IsDownload() const { return download_; }
  /// The application given at construction (not owned; may be null).
  CMSAppCgi* GetApp() const { return app_; }
  /// The renderer: valid between OpenPage and ClosePage; null otherwise.
  /// The screen's.
  comHtmlTemplate* GetRenderer() const { return renderer_; }
  ///@}

 protected:
  /// @name Services
  ///@{

  /// Renders the template from the line after begin's (null: where the
  /// last section ended) up to end's line (null: the end of the file): a
  /// screen with sections of its own writes them one by one. 0,
  /// kErrScreenNoApp (no renderer) or kErrScreenWrite; failures are logged.
  [[nodiscard]] int RenderBetween(const char* begin, const char* end);
  /// Sets variable name to value escaped for HTML (mode 1), replacing an
  /// earlier value: 0, kErrScreenNoApp (no renderer), or kErrScreenWrite
  /// (logged with the name).
  [[nodiscard]] int SetEscapedVariable(const char* name, const char* value);
  ///@}

  /// @name Internals
  ///@{

  /// "<program>?pg=<command>": the command comes from the request, so it is
  /// URL-encoded and stays the one value of "pg" (no parameter, fragment or
  /// scheme of its own). 0, or kErrScreenMemory (not logged).
  [[nodiscard]] int CommandPageAddress(CMSString* out) const;

  CMSString pageName_;  ///< the template file's name (GetPageName)
  CMSString stylesheet_;  ///< the stylesheet's name (GetStylesheet)
  CMSAppCgi* app_;  ///< the application, not owned (GetApp)
  comHtmlTemplate* renderer_;  ///< owned; from OpenPage to ClosePage (GetRenderer)
  ///@}

 private:
  bool download_;  // SetDownload
};

#endif
