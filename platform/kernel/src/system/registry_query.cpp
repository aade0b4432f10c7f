// RtlQueryRegistryValues: a driver's table of values under a key, each handed to its routine or
// stored where the entry points (DIRECT), with defaults, required values, subkeys, type checks
// and deletion after the read. Strings are handed over with their terminating NUL; a multi-string
// goes to a routine one string at a time unless NOEXPAND asks for it whole.
#include <cstring>
#include <string>
#include <vector>

#include "sim/machine/registry_store.h"
#include "wdf_internal.h"
#include "winplat/strings.h"

namespace winkernel {

std::string RegistryKeyPath(ULONG relative_to, PCWSTR path);  // registry.cpp

namespace {

constexpr ULONG kStringTag = 0x6E727453;  // RtlFreeUnicodeString's pool tag

sim::RegistryStore& QueriedRegistry() {
  return sim::Machine::Current().Get<sim::RegistryStore>();
}

bool IsString(ULONG type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Stores one value where a DIRECT entry points.
NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, const uint8_t* data,
                     ULONG length) {
  if (IsString(type) || type == REG_MULTI_SZ) {
    auto* s = static_cast<PUNICODE_STRING>(entry.EntryContext);
    ULONG bytes = length;
    if (bytes >= sizeof(WCHAR) && data[bytes - 1] == 0 && data[bytes - 2] == 0)
      bytes -= sizeof(WCHAR);  // Length counts no terminator
    if (bytes > 0xFFFC) return STATUS_BUFFER_TOO_SMALL;
    if (!s->Buffer) {
      s->Buffer =
          static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), kStringTag));
      if (!s->Buffer) return STATUS_INSUFFICIENT_RESOURCES;
      s->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    } else if (s->MaximumLength < bytes + sizeof(WCHAR)) {
      return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(s->Buffer, data, bytes);
    s->Buffer[bytes / sizeof(WCHAR)] = 0;
    s->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
  }
  if (length <= sizeof(ULONG)) {
    std::memcpy(entry.EntryContext, data, length);
    return STATUS_SUCCESS;
  }
  // Larger data: the buffer starts with its signed size; negative stores the data alone, else a
  // length word and a type word come first.
  LONG size;
  std::memcpy(&size, entry.EntryContext, sizeof size);
  auto* out = static_cast<uint8_t*>(entry.EntryContext);
  if (size < 0) {
    if (static_cast<ULONG>(-size) < length) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(out, data, length);
    return STATUS_SUCCESS;
  }
  if (static_cast<ULONG>(size) < length + 2 * sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(out, &length, sizeof length);
  std::memcpy(out + sizeof(ULONG), &type, sizeof type);
  std::memcpy(out + 2 * sizeof(ULONG), data, length);
  return STATUS_SUCCESS;
}

// Hands one value to the entry: its routine (a multi-string string by string) or DIRECT storage.
NTSTATUS Deliver(const RTL_QUERY_REGISTRY_TABLE& entry, const std::u16string& name, ULONG type,
                 const uint8_t* data, ULONG length, PVOID context) {
  if (entry.Flags & RTL_QUERY_REGISTRY_DIRECT) return StoreDirect(entry, type, data, length);
  std::u16string value_name = name;
  PWSTR name_text = value_name.data();
  if (type == REG_MULTI_SZ && !(entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND)) {
    const auto* text = reinterpret_cast<const WCHAR*>(data);
    size_t count = length / sizeof(WCHAR), start = 0;
    for (size_t i = 0; i < count; ++i) {
      if (text[i] != 0) continue;
      if (i == start) break;  // the empty string that ends the list
      std::u16string one(text + start, text + i + 1);
      NTSTATUS status = entry.QueryRoutine(name_text, REG_SZ, one.data(),
                                           static_cast<ULONG>(one.size() * sizeof(WCHAR)), context,
                                           entry.EntryContext);
      if (!NT_SUCCESS(status)) return status;
      start = i + 1;
    }
    return STATUS_SUCCESS;
  }
  return entry.QueryRoutine(name_text, type, const_cast<uint8_t*>(data), length, context,
                            entry.EntryContext);
}

// A default as the value it stands for (a string's length 0: up to its NUL, counted).
std::vector<uint8_t> DefaultOf(const RTL_QUERY_REGISTRY_TABLE& entry) {
  const auto* bytes = static_cast<const uint8_t*>(entry.DefaultData);
  ULONG length = entry.DefaultLength;
  if (!bytes) return {};
  if (length == 0 && (IsString(entry.DefaultType) || entry.DefaultType == REG_MULTI_SZ)) {
    const auto* text = static_cast<const WCHAR*>(entry.DefaultData);
    size_t n = 0;
    while (text[n] || (entry.DefaultType == REG_MULTI_SZ && text[n + 1])) ++n;
    length = static_cast<ULONG>((n + (entry.DefaultType == REG_MULTI_SZ ? 2 : 1)) * 2);
  }
  return std::vector<uint8_t>(bytes, bytes + length);
}

NTSTATUS QueryEntry(const std::string& key, const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context) {
  auto& registry = QueriedRegistry();
  if (!entry.Name) {  // every value of the key, or (NOVALUE) the routine once without one
    if (entry.Flags & RTL_QUERY_REGISTRY_NOVALUE)
      return entry.QueryRoutine(nullptr, REG_NONE, nullptr, 0, context, entry.EntryContext);
    sim::RegValue value;
    for (uint32_t i = 0; registry.EnumValue(sim::RegKeyRef{key}, i, &value) == 0; ++i) {
      NTSTATUS status = Deliver(entry, winplat::ToUtf16(value.name), value.type, value.data.data(),
                                static_cast<ULONG>(value.data.size()), context);
      if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
  }
  std::u16string name;
  for (PCWSTR p = entry.Name; *p; ++p) name += *p;
  auto value = registry.GetValue(key, winplat::ToUtf8(name));
  if (value) {
    if ((entry.Flags & RTL_QUERY_REGISTRY_TYPECHECK) &&
        value->type != entry.DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT)
      return STATUS_OBJECT_TYPE_MISMATCH;
    NTSTATUS status = Deliver(entry, name, value->type, value->data.data(),
                              static_cast<ULONG>(value->data.size()), context);
    if (NT_SUCCESS(status) && (entry.Flags & RTL_QUERY_REGISTRY_DELETE))
      registry.DeleteValue(sim::RegKeyRef{key}, winplat::ToUtf8(name));
    return status;
  }
  if (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) return STATUS_OBJECT_NAME_NOT_FOUND;
  const ULONG default_type = entry.DefaultType & 0xFFFFFF;
  if (default_type == REG_NONE) return STATUS_SUCCESS;  // no value, no default: nothing
  std::vector<uint8_t> data = DefaultOf(entry);
  return Deliver(entry, name, default_type, data.data(), static_cast<ULONG>(data.size()), context);
}

}  // namespace
}  // namespace winkernel

NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                PVOID Context, PVOID) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "RtlQueryRegistryValues");
  NTSTATUS injected;
  if (winkernel::Injected("RtlQueryRegistryValues", &injected)) return injected;
  const std::string top = winkernel::RegistryKeyPath(RelativeTo, Path);
  if (top.empty()) return STATUS_INVALID_PARAMETER;
  if (!winkernel::QueriedRegistry().KeyExists(top)) return STATUS_OBJECT_NAME_NOT_FOUND;
  std::string key = top;
  for (PRTL_QUERY_REGISTRY_TABLE entry = QueryTable; entry->QueryRoutine || entry->Name; ++entry) {
    if (!(entry->Flags & RTL_QUERY_REGISTRY_DIRECT) && !entry->QueryRoutine &&
        !(entry->Flags & (RTL_QUERY_REGISTRY_SUBKEY | RTL_QUERY_REGISTRY_TOPKEY)))
      return STATUS_INVALID_PARAMETER;
    if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY) key = top;
    if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) {
      key = top;
      if (entry->Name) key += "\\" + winplat::ToUtf8(std::u16string(entry->Name));
      if (!winkernel::QueriedRegistry().KeyExists(key)) return STATUS_OBJECT_NAME_NOT_FOUND;
      if (!entry->QueryRoutine) continue;  // the entries that follow read the subkey
    }
    if ((entry->Flags & (RTL_QUERY_REGISTRY_SUBKEY | RTL_QUERY_REGISTRY_TOPKEY)) &&
        !entry->QueryRoutine)
      continue;
    NTSTATUS status = winkernel::QueryEntry(key, *entry, Context);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}
