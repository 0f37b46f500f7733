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
  [[nodiscard]] virtual int InsertAt(const char* key, const void* data, int length, int position);
  [[nodiscard]] virtual int Add(const char* key, const void* data, int length);
  [[nodiscard]] virtual int AddText(const char* key, const char* text);
  [[nodiscard]] virtual int UpdateAll(const char* key, const void* data, int length);
  [[nodiscard]] virtual int UpdateAt(const void* data, int length, int index);
  virtual int RemoveAll(const char* key);
  [[nodiscard]] virtual int RemoveAt(int index);
  [[nodiscard]] virtual int Find(const char* key, void** data) const;
  [[nodiscard]] virtual int FindNoCase(const char* key, void** data) const;
  [[nodiscard]] virtual int KeyAt(int index, const char** key) const;
  [[nodiscard]] virtual int DataAt(int index, void** data) const;
  [[nodiscard]] virtual int Grow();
  virtual void* AllocData(size_t size);
  virtual void FreeData(void* block);
  virtual void* Concat(const char* a, const char* b);
  virtual int TextLength(const char* text) const;
  virtual CMSList* Clone() const;
  virtual void Init(int capacity);
  virtual void FreeRecord(CMSListRecord* record);
  [[nodiscard]] virtual int NewRecord(CMSListRecord** out, const char* key, const void* data, int length);
  [[nodiscard]] virtual int SetRecordData(CMSListRecord* record, const void* data, int length);

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }

 protected:
  int capacity_;
  int count_;
  CMSListRecord** slots_;
};

#endif
