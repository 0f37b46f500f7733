// The XML result document that answers a request of the browser-side
// application: a failure document (status, error number, message) or a
// success document carrying a tree of elements built beforehand with
// AddElement. Written to standard output, headers included. A writer is a
// local object used for one document; it owns its element tree.
// Single-threaded.
#ifndef CMSAPPCGI_CMSXMLRESULT_H
#define CMSAPPCGI_CMSXMLRESULT_H

#include "cmsbase/cmslist.h"

class CMSResultWriter {
 public:
  // Virtual slots, in this order: AddElement, WriteOk.
  virtual int AddElement(const char* name, const char* text) = 0;
  virtual int WriteOk() = 0;
  virtual ~CMSResultWriter();
};

// A list whose record data is a pointer to another list (a CMSXmlNodeList or,
// for an element's content, a plain CMSList of attributes and text), owned by
// the record: removing a record, or deleting the list, deletes the tree below.
//
// Element tree: an element is a record (key = name) of a list; its data is
// the element's item list. The item list's first record "<" points to the
// content list; its further records are child elements. The content list
// holds attributes (key = name, data = value text), the record "xmlcdata"
// whose data is text to be written as CDATA, and one record without data
// whose key is the element's text.
class CMSXmlNodeList : public CMSList {
 public:
  CMSXmlNodeList() = default;
  ~CMSXmlNodeList() override;
  void FreeData(void* block) override;
  // Records hold pointers, which a copy would share; no copies are made.
  CMSList* Clone() const override;

  // Appends the record key -> child, taking ownership of child on success
  // (on failure the caller keeps it). Returns 0 or a list error.
  int AddChild(const char* key, CMSList* child);
  // The list a record points to, or null.
  CMSList* ChildAt(int index) const;
};

class CMSXmlResult : public CMSResultWriter {
 public:
  CMSXmlResult();
  ~CMSXmlResult() override;
  CMSXmlResult(const CMSXmlResult&) = delete;
  CMSXmlResult& operator=(const CMSXmlResult&) = delete;

  // Virtual slots 0 to 4.
  // Appends element name with text to the current list (the root list when
  // none is set). Returns 0, -3 out of memory, -8 or a list error; on failure
  // nothing is added.
  int AddElement(const char* name, const char* text) override;
  // WriteResult("utf-8", "ok", 0, null).
  int WriteOk() override;
  // Status other than "ok" (any case) writes the error number and a
  // non-empty message; "ok" writes the element tree. 0, or -9 without status.
  virtual int WriteResult(const char* encoding, const char* status, int code, const char* message);
  // "<![CDATA[" text "]]>": CR dropped, "]]>" inside written as "]]&gt;".
  virtual int WriteCData(const char* text);
  // Text with the XML entities, CR dropped.
  virtual int WriteEscaped(const char* text);

  // The "result" element of WriteResult alone, without header and prolog:
  // it ends a document that had begun when its request failed
  // (CMSAppCgi::OutputError). 0, or -9 without status.
  int WriteResultElement(const char* status, int code, const char* message);

  CMSXmlNodeList* RootList() { return &root_; }
  // The list AddElement appends to (null: the root list). The writer never
  // sets it itself; list must live as long as it is set.
  void SetCurrentList(CMSXmlNodeList* list) { current_ = list; }
  CMSXmlNodeList* CurrentList() const { return current_; }

 protected:
  CMSXmlNodeList root_;
  CMSXmlNodeList* current_;

 private:
  bool WriteList(const CMSList* list);
};

#endif
