// The table of file and folder DACLs (see file_security.h), for the layer's own files.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "security/file_security.h"

namespace winplat::filesec {

using Table = std::map<std::string, StoredDacl>;

bool TableExists();
// The table as it stands (empty when the machine has none).
Table LoadTable();
// Replaces the table; call with the table locked.
DWORD SaveTable(const Table& table);
// Runs `change` on the table under its lock; its result, or ERROR_WRITE_FAULT when the lock
// cannot be had.
DWORD WithTableLocked(const std::function<DWORD(Table&)>& change);

}  // namespace winplat::filesec
