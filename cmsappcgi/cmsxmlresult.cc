/*
 * Builds an XML result document from an element tree and writes it to standard output. For each
 * element, AddElement makes an item list whose first record "<" owns a content list holding the
 * element's text, then appends that item list to the current list or to the root list. WriteResult
 * writes the header and prolog and hands over to WriteResultElement, which writes the status and
 * then either the error number and message or, for "ok", the tree through the recursive WriteList.
 * CMSXmlNodeList deletes the sublist of each record it frees, so the tree goes with the writer's
 * root list.
 */
#include "cmsappcgi/cmsxmlresult.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsbase/cmserr.h"
#include "cmsbase/cmslog.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/htmlconv.h"

namespace {

// WriteList tells an element's content record from its child elements by this key alone.
constexpr char kContentKey[] = "<";
// A content record with this key carries text written as CDATA instead of escaped.
constexpr char kCDataKey[] = "xmlcdata";

// A null key matches no name.
bool KeyIs(const char* key, const char* name) { return key && strcmp(key, name) == 0; }

}  // namespace

CMSResultWriter::~CMSResultWriter() = default;

// The base destructor would free the blocks without deleting the lists they
// point to, so every record goes here first.
CMSXmlNodeList::~CMSXmlNodeList() { RemoveAll(nullptr); }

void CMSXmlNodeList::FreeData(void* block) {
  if (!block) return;
  CMSList* child = nullptr;
  // The block holds the pointer's bytes as AddChild stored them; memcpy reads them back before the
  // list is deleted and the block freed.
  memcpy(&child, block, sizeof child);
  delete child;
  CMSList::FreeData(block);
}

CMSList* CMSXmlNodeList::Clone() const { return nullptr; }

int CMSXmlNodeList::AddChild(const char* key, CMSList* child) {
  // Add copies the sizeof child bytes of the pointer value, not the list, into the record's block;
  // the record owns the list only when Add returns 0.
  return Add(key, &child, static_cast<int>(sizeof child));
}

CMSList* CMSXmlNodeList::ChildAt(int index) const {
  void* block = nullptr;
  if (DataAt(index, &block) != 0 || !block) return nullptr;
  CMSList* child = nullptr;
  memcpy(&child, block, sizeof child);
  return child;
}

CMSXmlResult::CMSXmlResult() : current_(nullptr) {}

CMSXmlResult::~CMSXmlResult() = default;

int CMSXmlResult::AddElement(const char* name, const char* text) {
  CMSXmlNodeList* items = new (std::nothrow) CMSXmlNodeList();
  CMSList* content = new (std::nothrow) CMSList();
  // kXmlNoMemory when either allocation failed or a new list came up without capacity.
  int rc = items && content && items->Capacity() > 0 && content->Capacity() > 0 ? 0 : kXmlNoMemory;
  // The text is stored as the key of a record without data, which is how WriteList recognises it;
  // "" gives an empty element such as "<empty/>".
  if (rc == 0) rc = content->Add(text, nullptr, 0);
  if (rc == 0 && items->Count() != 0) rc = kXmlNotEmpty;
  // "<" goes in first, so child elements appended later through SetCurrentList follow the content
  // record.
  if (rc == 0) rc = items->AddChild(kContentKey, content);
  if (rc == 0) {
    content = nullptr;  // owned by items now
    CMSXmlNodeList* target = current_ ? current_ : &root_;
    rc = target->AddChild(name, items);
    if (rc == 0) return 0;
  }
  // content is null here once items took it, so each list is deleted exactly once; deleting items
  // also frees what it owns.
  delete content;
  delete items;
  CMS_ERROR_LOG(" ret=[%d]", rc);
  return rc;
}

int CMSXmlResult::WriteOk() { return WriteResult("utf-8", "ok", 0, nullptr); }

int CMSXmlResult::WriteResult(const char* encoding, const char* status, int code,
                              const char* message) {
  if (!status) {
    CMS_ERROR_LOG(" ret=[%d]", kXmlNoStatus);
    return kXmlNoStatus;
  }
  if (!encoding || !*encoding) encoding = "UTF-8";
  (void)WriteXmlHeader();
  WriteOut("<?xml version=\"1.0\" encoding=\"%s\"?>\n", encoding);
  return WriteResultElement(status, code, message);
}

int CMSXmlResult::WriteResultElement(const char* status, int code, const char* message) {
  if (!status) {
    CMS_ERROR_LOG(" ret=[%d]", kXmlNoStatus);
    return kXmlNoStatus;
  }
  // Case-insensitive: "OK" takes the success branch, so code and message are not written.
  bool ok = strcasecmp(status, "ok") == 0;
  WriteOut("<result>\n<status>%s</status>\n", status);
  if (!ok) {
    WriteOut("<errorno>%d</errorno>\n", code);
    if (message && *message) {
      WriteOut("<errormessage>");
      WriteEscaped(message);
      WriteOut("</errormessage>\n");
    }
  } else {
    // Only the success document carries the element tree.
    WriteList(&root_);
  }
  WriteOut("</result>\n");
  return 0;
}

int CMSXmlResult::WriteCData(const char* text) {
  if (!text) text = "";
  WriteOut("<![CDATA[");
  const char* span = text;
  const char* p = text;
  while (*p) {
    // CR is dropped by flushing the span and restarting it after the CR: "a\r\nb" becomes "a\nb".
    if (*p == '\r') {
      WriteOutBytes(span, static_cast<size_t>(p - span));
      span = ++p;
    } else if (strncmp(p, "]]>", 3) == 0) {
      // "]]>" would end the section early: "x]]>y" -> "x]]&gt;y".
      WriteOutBytes(span, static_cast<size_t>(p - span));
      WriteOut("]]&gt;");
      p += 3;
      span = p;
    } else {
      ++p;
    }
  }
  // Flushes the bytes after the last CR or "]]>".
  WriteOutBytes(span, static_cast<size_t>(p - span));
  WriteOut("]]>");
  return 0;
}

int CMSXmlResult::WriteEscaped(const char* text) {
  HtmlConvert(text, false, false, true, true, true);
  return 0;
}

// Writes the records of list; true when the start tag of the enclosing
// element was closed with ">" (so it needs an end tag).
bool CMSXmlResult::WriteList(const CMSList* list) {
  // The cast holds because WriteList is only called with root_ or an element's item list; content
  // lists are read through KeyAt and DataAt instead.
  const CMSXmlNodeList* nodes = static_cast<const CMSXmlNodeList*>(list);
  bool closed = false;
  for (int i = 0; i < list->Count(); ++i) {
    const char* key = nullptr;
    if (list->KeyAt(i, &key) != 0) continue;
    CMSList* child = nodes->ChildAt(i);
    if (!child) continue;
    if (!KeyIs(key, kContentKey)) {
      // The root list has no start tag of its own; for an item list this closes the start tag
      // before its first child unless the content record already did.
      if (list != &root_ && !closed) {
        WriteOut(">\n");
        closed = true;
      }
      WriteOut("<%s", key ? key : "");
      // The recursion reports whether the child's start tag was closed, which chooses an end tag
      // or "/>".
      if (WriteList(child)) {
        WriteOut("</%s>\n", key ? key : "");
      } else {
        WriteOut("/>\n");
      }
      continue;
    }
    const char* text = "";
    bool cdata = false;
    for (int j = 0; j < child->Count(); ++j) {
      const char* name = nullptr;
      void* data = nullptr;
      if (child->KeyAt(j, &name) != 0 || child->DataAt(j, &data) != 0) continue;
      // A data record other than "xmlcdata" is an attribute; text records overwrite each other, so
      // the last wins: "ignored" followed by "xmlcdata" "x" writes the CDATA "x".
      if (data && !KeyIs(name, kCDataKey)) {
        WriteOut(" %s=\"", name ? name : "");
        WriteEscaped(static_cast<const char*>(data));
        WriteOut("\"");
      } else if (data) {
        text = static_cast<const char*>(data);
        cdata = true;
      } else {
        text = name ? name : "";
        cdata = false;
      }
    }
    // More than one record means child elements follow, so the tag is closed even when the text is
    // empty; a lone "<" with empty text stays open and the caller writes "/>".
    if (list->Count() > 1 || *text) {
      WriteOut(">");
      closed = true;
    }
    if (*text) {
      if (cdata) {
        WriteCData(text);
      } else {
        WriteEscaped(text);
      }
    }
  }
  return closed;
}
