/// \file
/// CMSdbSysTable, the base of every concrete table class.
#ifndef CMSDB_CMSDBSYSTABLE_H
#define CMSDB_CMSDBSYSTABLE_H

#include "cmsdb/cmsdbtable.h"

/// The base of every concrete table class. It adds the system-wide id
/// counters to CMSdbTable: one counter per table kind in
/// "<prefix>TM_LASTID_SYS" (kind "2" numbers views), issued like record ids
/// (CMSdbTable::NextId). Constructed with the product prefix ("ZEMTA").
/// Ownership and codes as CMSdbTable. Single-threaded.
class CMSdbSysTable : public CMSdbTable {
 public:
  /// An object without prefix (see CMSdbTable).
  CMSdbSysTable() = default;
  /// An object whose metadata and counter tables are named with prefix.
  explicit CMSdbSysTable(const char* prefix) : CMSdbTable(prefix) {}

  // Virtual slots 36 and 37.

  /// @name Services
  ///@{

  /// Stores value as the LAST_ID of the counter of kind, updating its row
  /// when exists, else inserting it: 0, -1099, -1101 (no prefix), -1109,
  /// or a table code.
  [[nodiscard]] virtual int SetSysLastId(CMSdb* db, const char* kind, const char* value, bool exists);
  /// The next id of kind into out (kDbIdSize bytes); with store it is written
  /// back under this request's write lock, so no other request issues it.
  /// 0, -1099, -1101, -1103, or a table code.
  [[nodiscard]] virtual int NextSysId(CMSdb* db, const char* kind, char* out, bool store);
  ///@}
};

#endif
