/// \file
/// CMSList, the keyed record list, and its record.
#ifndef CMSBASE_CMSLIST_H
#define CMSBASE_CMSLIST_H

#include <cstddef>

/// One record of a CMSList.
struct CMSListRecord {
  char* key;   ///< owned copy, or null
  void* data;  ///< block from AllocData, or null
};

/// Ordered records of a text key and an owned data block whose length only
/// the caller knows. Keys may repeat; order is insertion order; keys compare
/// byte for byte (FindNoCase ignores ASCII case). Data blocks are obtained and
/// released only through AllocData and FreeData, so a derived list can own
/// objects in them (it must then remove all records in its own destructor,
/// before this one runs). Single-threaded.
///
/// Results: 0 success; kListNoSlots (-1) the slot array could not be
/// allocated at construction; kListBadArg (-2) absent output, negative
/// length or a position out of range; kListNoMemory (-3) out of memory (the
/// list is left as it was); kListNoRecord (-4) no record at that index.
///
/// \verbatim
///   list.AddText("lang", "ja");
///   void* data = nullptr;
///   if (list.Find("lang", &data) == 1) puts(static_cast<const char*>(data));  // "ja"
/// \endverbatim
class CMSList {
 public:
  static constexpr int kDefaultCapacity = 128;  ///< slots of a new list

  CMSList();                        ///< an empty list of kDefaultCapacity slots
  explicit CMSList(int capacity);   ///< capacity <= 0 means the default
  CMSList(const CMSList&) = delete;
  CMSList& operator=(const CMSList&) = delete;

  // The virtual functions below are in their fixed slot order (0 to 21);
  // the groups follow that order.

  /// @name Services (virtual slots 0 to 11)
  ///@{

  /// Removes every record (RemoveAll(null), with this class's FreeData) and
  /// releases the slot array.
  virtual ~CMSList();
  /// Inserts a record (a copy of key, which may be null, and of length
  /// bytes of data, which may be null) at position 0 to Count(), growing
  /// the array when full: 0, -1, -2 (position out of range, negative
  /// length), -3 (also for present data of length 0). On failure nothing is
  /// inserted.
  [[nodiscard]] virtual int InsertAt(const char* key, const void* data, int length, int position);
  /// InsertAt at the end: 0, -1, -2, -3.
  [[nodiscard]] virtual int Add(const char* key, const void* data, int length);
  /// Add of text with its NUL (null text: a record without data): 0, -1, -3.
  [[nodiscard]] virtual int AddText(const char* key, const char* text);
  /// Replaces the data of every record whose key equals key (every record
  /// for a null key; records without key are skipped otherwise): the number
  /// changed (0 when none matches), or -1, -2, -3 (the first failure; the
  /// records before it are changed).
  [[nodiscard]] virtual int UpdateAll(const char* key, const void* data, int length);
  /// Replaces the data of the record at index: 0, -1, -2, -3, -4.
  [[nodiscard]] virtual int UpdateAt(const void* data, int length, int index);
  /// Removes every record whose key equals key (every record for a null
  /// key), keeping the order of the rest: the number removed, or -1.
  virtual int RemoveAll(const char* key);
  /// Removes the record at index; the later ones move down: 0, -1, -4.
  [[nodiscard]] virtual int RemoveAt(int index);
  /// The first record whose key equals key (a null key matches the first
  /// record): 1 and its data (owned by the list, may be null) in *data when
  /// found; 0 and *data untouched when not; -2 for a null data, -1.
  [[nodiscard]] virtual int Find(const char* key, void** data) const;
  /// As Find, with keys compared ignoring ASCII case.
  [[nodiscard]] virtual int FindNoCase(const char* key, void** data) const;
  /// The key of the record at index (owned by the list, may be null) in
  /// *key: 0, -1, -2 (null key), -4.
  [[nodiscard]] virtual int KeyAt(int index, const char** key) const;
  /// The data of the record at index (owned by the list, may be null) in
  /// *data: 0, -1, -2 (null data), -4.
  [[nodiscard]] virtual int DataAt(int index, void** data) const;
  ///@}

 protected:
  /// Internal (slot 12): doubles the slot array (an empty one gets
  /// kDefaultCapacity): 0, -1, -3 with the list unchanged.
  [[nodiscard]] virtual int Grow();

 public:
  /// @name Hooks for derived lists (slots 13 and 14)
  /// A list that keeps objects in its data blocks replaces these two (and
  /// removes every record in its own destructor). They are also the
  /// allocator of Concat's result.
  ///@{

  /// A data block of size bytes, or null (also for size 0). Default: malloc.
  virtual void* AllocData(size_t size);
  /// Releases a block of AllocData; null is ignored. Default: free.
  virtual void FreeData(void* block);
  ///@}

  /// Service (slot 15): a new block from AllocData holding text a followed
  /// by b (null b counts as ""), which the caller releases with FreeData;
  /// null for a null a or out of memory.
  virtual void* Concat(const char* a, const char* b);

 protected:
  /// Internal (slot 16): strlen of text, 0 for null.
  virtual int TextLength(const char* text) const;

 public:
  /// Service (slot 17): a new list (the caller deletes it) holding copies of
  /// the records in order, every data block copied as a NUL-terminated text;
  /// null on any failure. Only for lists whose data are texts.
  virtual CMSList* Clone() const;

 protected:
  /// @name Internals (slots 18 to 21)
  ///@{

  /// Makes the list an empty array of capacity slots (null when it can't
  /// be allocated); records still held are the caller's to remove first.
  virtual void Init(int capacity);
  /// Hook for derived lists that keep records in blocks of their own:
  /// releases a record, its key and its data (FreeData); null is ignored.
  virtual void FreeRecord(CMSListRecord* record);
  /// A new record with copies of key and data in *out: 0, -2 (null out or
  /// negative length), -3.
  [[nodiscard]] virtual int NewRecord(CMSListRecord** out, const char* key, const void* data, int length);
  /// Replaces the data of record with a copy of data (null: none): 0, -2,
  /// -3 with the record unchanged.
  [[nodiscard]] virtual int SetRecordData(CMSListRecord* record, const void* data, int length);
  ///@}

 public:
  /// @name Services
  ///@{
  int Count() const { return count_; }        ///< the number of records
  int Capacity() const { return capacity_; }  ///< the number of slots
  ///@}

 protected:
  /// @name Internals
  ///@{
  int capacity_;           ///< slots in the array
  int count_;              ///< records; slots 0 to count_ - 1 are in use
  CMSListRecord** slots_;  ///< the slot array (owned), null when it could not be allocated
  ///@}
};

#endif
