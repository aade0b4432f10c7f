// The library core's own internal interfaces.
#pragma once
#include "hwq.h"
#include "hwq_adapter_services.h"
#include "hwq_platform.h"

inline constexpr uint32_t HWQ_HANDLE_TABLE_SIZE = 128;

extern "C" {

// Handle table. The slot allocation takes the first empty entry and creates a zeroed record
// with its zeroed private table and the location copied in; HWQ_NO_SLOT_AVAILABLE when all
// entries are in use, HWQ_RESOURCE_ALLOCATION_FAILED (entry left empty) when the record or the
// private table cannot be allocated.
HWQ_STATUS _HwqAllocateAdapterSlot(HWQ_DEVICE_LOCATION Location, HWQ_ADAPTER_STRUCTURE** Record);
// Empties the record's entry and frees what the core allocated for it (private table, IPsec
// and filter arrays, the record). False when the record is not in the table.
bool _HwqFreeAdapterSlot(HWQ_ADAPTER_STRUCTURE* Record);
void _HwqClearOperationTable(HWQ_ADAPTER_STRUCTURE* Record);
// Forgets every entry (library start-up); the records themselves are not freed.
void _HwqClearHandleTable(void);

// The text a message prints for a status: its table text, or a fallback for a code without
// one, never null.
const char* _HwqStatusTextForPrint(HWQ_STATUS Status);

// Copies a name into a caller's buffer of Size characters: at most Size characters, the last
// one of the buffer a terminator; nothing at all for a size of 0.
void _HwqCopyName(char* Buffer, uint32_t Size, const char* Name);
// The copy rule of branding names: the name copied as above, the size set to the name's
// length, and HWQ_NOT_ENOUGH_SPACE when the buffer was shorter than the name (a buffer exactly
// as long as the name gets it cut by one character and answers 0).
HWQ_STATUS _HwqCopyBrandingName(const char* Name, char* Buffer, uint32_t* Size);

// The generic branding table: devices that no module supports.
extern const HWQ_BRANDING_ROW HwqGenericBrandingTable[];
extern const uint32_t HwqGenericBrandingRows;

}  // extern "C"
