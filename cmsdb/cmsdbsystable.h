// CMSdbSysTable: the base of every concrete table class. It adds the
// system-wide id counters to CMSdbTable: one counter per table kind in
// "<prefix>TM_LASTID_SYS" (kind "2" numbers views), issued like record ids
// (cmsdbid.cc). Constructed with the product prefix ("ZEMTA"). Ownership and
// codes as CMSdbTable. Single-threaded.
#ifndef CMSDB_CMSDBSYSTABLE_H
#define CMSDB_CMSDBSYSTABLE_H

#include "cmsdb/cmsdbtable.h"

class CMSdbSysTable : public CMSdbTable {
 public:
  CMSdbSysTable() = default;
  explicit CMSdbSysTable(const char* prefix) : CMSdbTable(prefix) {}

  // Virtual slots 36 and 37.
  // Stores value as the LAST_ID of kind: 0, -1099, -1101, or a table code.
  [[nodiscard]] virtual int SetSysLastId(CMSdb* db, const char* kind, const char* value, bool exists);
  // The next id of kind into out (kDbIdSize bytes); with store it is written
  // back under this request's write lock, so no other request issues it.
  [[nodiscard]] virtual int NextSysId(CMSdb* db, const char* kind, char* out, bool store);
};

#endif
