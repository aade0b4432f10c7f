// The common pattern of the public slot functions: check the handle against the table,
// refuse bad arguments with 1, answer the documented substitute for an empty slot, and
// otherwise call the slot with the handle and the arguments unchanged and in order.
#pragma once
#include <type_traits>

#include "hwq_internal.h"

template <typename R, typename Fn, typename... A>
inline R _HwqDispatch(uint32_t line, HWQ_ADAPTER_HANDLE handle, Fn AdapterOperationTable::*slot,
                      R badHandle, bool refused, R emptySlot, A... arguments) {
  if (!HwqIsHandleValid(handle, "device_i", line)) return badHandle;
  if constexpr (std::is_integral_v<R>) {
    if (refused) return static_cast<R>(HWQ_INVALID_PARAMETER);
  }
  Fn routine = handle->Operations.*slot;
  if (routine == nullptr) return emptySlot;
  return static_cast<R>(routine(handle, arguments...));
}

// A status slot: 0xC86A2001 for a bad handle, 0xC86A0003 for an empty slot.
#define HWQ_SLOT(Slot, Handle, ...)                                        \
  _HwqDispatch<HWQ_STATUS>(__LINE__, Handle, &AdapterOperationTable::Slot, \
                           HWQ_INVALID_ADAPTER_HANDLE, false,              \
                           HWQ_NOT_IMPLEMENTED __VA_OPT__(, ) __VA_ARGS__)
// A status slot with its bad-handle answer and a refusal test on its arguments (answer 1).
#define HWQ_SLOT_CHECKED(Slot, BadHandle, Refused, Handle, ...)                                \
  _HwqDispatch<HWQ_STATUS>(__LINE__, Handle, &AdapterOperationTable::Slot, BadHandle, Refused, \
                           HWQ_NOT_IMPLEMENTED __VA_OPT__(, ) __VA_ARGS__)
// A slot with every answer given.
#define HWQ_SLOT_FULL(Type, Slot, BadHandle, Refused, EmptySlot, Handle, ...)            \
  _HwqDispatch<Type>(__LINE__, Handle, &AdapterOperationTable::Slot, BadHandle, Refused, \
                     EmptySlot __VA_OPT__(, ) __VA_ARGS__)
// A slot that answers a value: its substitutes for a bad handle and for an empty slot.
#define HWQ_SLOT_VALUE(Type, Slot, BadHandle, EmptySlot, Handle, ...)                  \
  _HwqDispatch<Type>(__LINE__, Handle, &AdapterOperationTable::Slot, BadHandle, false, \
                     EmptySlot __VA_OPT__(, ) __VA_ARGS__)

// True when the handle is open and the slot is filled.
#define HWQ_SLOT_FILLED(Handle, Slot) ((Handle)->Operations.Slot != nullptr)
