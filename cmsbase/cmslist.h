// CMSList: ordered records of a text key and an owned data block whose length
// only the caller knows. Keys may repeat; order is insertion order. Data
// blocks are obtained and released only through AllocData and FreeData, so a
// derived list can own objects in them (it must then remove all records in its
// own destructor, before this one runs). Single-threaded.
#ifndef CMSBASE_CMSLIST_H
#define CMSBASE_CMSLIST_H

#include <cstddef>

struct CMSListRecord {
  char* key;   // owned copy, or null
  void* data;  // block from AllocData, or null
};

class CMSList {
 public:
  static constexpr int kDefaultCapacity = 128;

  CMSList();
  explicit CMSList(int capacity);  // <= 0 means the default
  CMSList(const CMSList&) = delete;
  CMSList& operator=(const CMSList&) = delete;

  // Virtual slots 0 to 21, in this order.
  virtual ~CMSList();
  virtual int InsertAt(const char* key, const void* data, int length, int position);
  virtual int Add(const char* key, const void* data, int length);
  virtual int AddText(const char* key, const char* text);
  virtual int UpdateAll(const char* key, const void* data, int length);
  virtual int UpdateAt(const void* data, int length, int index);
  virtual int RemoveAll(const char* key);
  virtual int RemoveAt(int index);
  virtual int Find(const char* key, void** data) const;
  virtual int FindNoCase(const char* key, void** data) const;
  virtual int KeyAt(int index, const char** key) const;
  virtual int DataAt(int index, void** data) const;
  virtual int Grow();
  virtual void* AllocData(size_t size);
  virtual void FreeData(void* block);
  virtual void* Concat(const char* a, const char* b);
  virtual int TextLength(const char* text) const;
  virtual CMSList* Clone() const;
  virtual void Init(int capacity);
  virtual void FreeRecord(CMSListRecord* record);
  virtual int NewRecord(CMSListRecord** out, const char* key, const void* data, int length);
  virtual int SetRecordData(CMSListRecord* record, const void* data, int length);

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }

 protected:
  int capacity_;
  int count_;
  CMSListRecord** slots_;
};

#endif
