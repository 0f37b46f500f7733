/// \file
/// The XML result document: CMSResultWriter, CMSXmlNodeList, CMSXmlResult.
#ifndef CMSAPPCGI_CMSXMLRESULT_H
#define CMSAPPCGI_CMSXMLRESULT_H

#include "cmsbase/cmslist.h"

/// A writer of a result document: the interface CMSXmlResult implements.
class CMSResultWriter {
 public:
  /// @name Services
  ///@{

  /// Appends element name with text: 0 or a code.
  virtual int AddElement(const char* name, const char* text) = 0;
  /// Writes the success document with the elements added: 0 or a code.
  virtual int WriteOk() = 0;
  /// Virtual: a writer may be deleted through this interface.
  virtual ~CMSResultWriter();
  ///@}
};

/// A list whose record data is a pointer to another list (a CMSXmlNodeList
/// or, for an element's content, a plain CMSList of attributes and text),
/// owned by the record: removing a record, or deleting the list, deletes
/// the tree below.
///
/// Element tree: an element is a record (key = name) of a list; its data is
/// the element's item list. The item list's first record "<" points to the
/// content list; its further records are child elements. The content list
/// holds attributes (key = name, data = value text), the record "xmlcdata"
/// whose data is text to be written as CDATA, and one record without data
/// whose key is the element's text.
class CMSXmlNodeList : public CMSList {
 public:
  /// @name Services
  ///@{

  /// An empty list.
  CMSXmlNodeList() = default;
  /// Removes every record first, deleting the lists below.
  ~CMSXmlNodeList() override;

  /// Appends the record key -> child, taking ownership of child on success
  /// (on failure the caller keeps it). Returns 0 or a list error
  /// (cmsbase/cmslist.h).
  int AddChild(const char* key, CMSList* child);
  /// The list the record at index (0-based) points to, still the record's;
  /// null when index is out of range or the record has no list.
  CMSList* ChildAt(int index) const;
  ///@}

  /// @name Internals
  ///@{

  /// Deletes the list a record's block points to, then the block.
  void FreeData(void* block) override;
  /// Records hold pointers, which a copy would share; no copies are made:
  /// always null.
  CMSList* Clone() const override;
  ///@}
};

/// The XML result document that answers a request of the browser-side
/// application: a failure document (status, error number, message) or a
/// success document carrying a tree of elements built beforehand with
/// AddElement. Written to standard output, headers included. A writer is a
/// local object used for one document; it owns its element tree.
/// Single-threaded. A failure document:
/// \verbatim
/// Content-Type: text/xml
///
/// <?xml version="1.0" encoding="utf-8"?>
/// <result>
/// <status>ng</status>
/// <errorno>-20052</errorno>
/// <errormessage>X:Bad name</errormessage>
/// </result>
/// \endverbatim
class CMSXmlResult : public CMSResultWriter {
 public:
  /// @name Services
  ///@{

  /// An empty root list and no current list.
  CMSXmlResult();
  /// Deletes the element tree.
  ~CMSXmlResult() override;
  CMSXmlResult(const CMSXmlResult&) = delete;
  CMSXmlResult& operator=(const CMSXmlResult&) = delete;

  /// Appends element name with text to the current list (the root list when
  /// none is set). Returns 0, -3 (kXmlNoMemory) out of memory, -8
  /// (kXmlNotEmpty) or a list error; on failure nothing is added (logged).
  int AddElement(const char* name, const char* text) override;
  /// WriteResult("utf-8", "ok", 0, null): always 0.
  int WriteOk() override;
  /// Writes the whole document: "Content-Type: text/xml", the empty line,
  /// the prolog with encoding (null or "": "UTF-8"), then the "result"
  /// element (WriteResultElement). 0, or -9 (kXmlNoStatus, logged) without
  /// status, nothing written then.
  virtual int WriteResult(const char* encoding, const char* status, int code, const char* message);
  /// Writes text (null: "") as a CDATA section: CR dropped, "]]>" inside
  /// written as "]]&gt;". Always 0.
  virtual int WriteCData(const char* text);
  /// Writes text with the XML entities, CR dropped. Always 0.
  virtual int WriteEscaped(const char* text);

  /// The "result" element alone, without header and prolog: the status
  /// (not escaped); for a status other than "ok" (any case) the error
  /// number code and a non-empty message (escaped); for "ok" the element
  /// tree. It also ends a document that had begun when its request failed
  /// (CMSAppCgi::OutputError). 0, or -9 (kXmlNoStatus, logged) without
  /// status.
  int WriteResultElement(const char* status, int code, const char* message);

  /// The root list (the writer's): its records are the top-level elements.
  CMSXmlNodeList* RootList() { return &root_; }
  /// Sets the list AddElement appends to (null: the root list). The writer
  /// never sets it itself; list must live as long as it is set.
  void SetCurrentList(CMSXmlNodeList* list) { current_ = list; }
  /// The list AddElement appends to, or null for the root list.
  CMSXmlNodeList* CurrentList() const { return current_; }
  ///@}

 private:
  bool WriteList(const CMSList* list);

  CMSXmlNodeList root_;
  CMSXmlNodeList* current_;
};

#endif
