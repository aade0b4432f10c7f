// Events named in the "Global\" namespace are machine-wide: every process of the machine that
// creates or opens the name meets the same event, and SetEvent in one process wakes a waiter in
// another. Their state lives in a table shared by the machine's processes (state/global-events);
// a name lives while a process that holds it lives.
#pragma once
#include <memory>

#include "core/object.h"

namespace winplat {

// Whether `name` belongs to the machine-wide namespace ("Global\" and a name that fits the table).
bool IsMachineWideName(const WCHAR* name);
// Whether `object` is a machine-wide event of another machine than the one this process now
// works on (its name no longer leads to it).
bool IsOtherMachinesEvent(const Object& object);
// The machine's event of that name: opened when a process of the machine holds it (*existed),
// else created with the given state when `create`; null with the last error set otherwise
// (ERROR_FILE_NOT_FOUND, or ERROR_NOT_ENOUGH_MEMORY when the table is full).
std::shared_ptr<Object> MachineEvent(const WCHAR* name, bool create, bool manual_reset, bool initial_state,
                                     bool* existed);

}  // namespace winplat
