#include "cmsdb/cmsdb.h"

CMSdb::~CMSdb() = default;

CMSdbTable::~CMSdbTable() = default;
