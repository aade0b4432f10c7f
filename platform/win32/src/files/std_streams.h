// The standard streams and the DOS device names that CreateFile opens besides files.
#pragma once
#include <string>

#include "windows.h"

namespace winplat {

// "NUL", "CON", "CONIN$", "CONOUT$" (without regard to case) as handles; null for other names.
HANDLE OpenSpecialDosName(const std::u16string& name, DWORD access);

}  // namespace winplat
