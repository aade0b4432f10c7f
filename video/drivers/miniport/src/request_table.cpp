// The per-adapter table of request handlers registered at run time (32 entries, first match
// wins).
#include "miniport.h"

namespace {
// Keeps handlers in registration order and runs the first whose code matches a request.
// ResetRequestTable must come before any registration: it zeroes the count and puts this refusing
// handler in each slot, so no handler pointer is left null.
VP_STATUS EmptyRequestHandler(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  return ERROR_INVALID_FUNCTION;
}
}  // namespace

void ResetRequestTable(V310_REQUEST_TABLE* table) {
  table->Count = 0;
  for (auto& entry : table->Entries) {
    entry.Code = 0;
    entry.Handler = EmptyRequestHandler;
  }
}

ULONG RegisterRequestHandler(V310_REQUEST_TABLE* table, PVIDEO_PRIV_DEVICE_EXTENSION, ULONG code,
                             V310_REQUEST_HANDLER handler) {
  // A full table answers 1 and stays unchanged. Duplicate codes are accepted, but the later one is
  // never reached.
  if (table->Count >= V310_REQUEST_TABLE_SLOTS) return 1;
  table->Entries[table->Count].Code = code;
  table->Entries[table->Count].Handler = handler;
  ++table->Count;
  return 0;
}

VP_STATUS DispatchRegisteredRequest(V310_REQUEST_TABLE* table,
                                    PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                    PVIDEO_REQUEST_PACKET packet) {
  for (ULONG i = 0; i < table->Count && i < V310_REQUEST_TABLE_SLOTS; ++i)
    if (table->Entries[i].Code == packet->IoControlCode)
      return table->Entries[i].Handler(extension, packet);
  // With no match the result is 1, the same value as ERROR_INVALID_FUNCTION.
  packet->StatusBlock->Information = 0;
  return 1;
}
