// The registry as drivers reach it: keys by kernel path ("\Registry\Machine\...") or relative to
// the services and control roots, DWORD, string and binary values.
#include <cstring>

#include "sim/machine/registry_store.h"
#include "wdf_internal.h"
#include "winplat/strings.h"

namespace winkernel {

namespace {

// Looked up on each call, so the store is that of whichever machine is current.
sim::RegistryStore& Registry() { return sim::Machine::Current().Get<sim::RegistryStore>(); }

// Builds the store path for a root code and a path below it. RTL_REGISTRY_SERVICES with
// "Foo\Parameters" gives "HKLM\System\CurrentControlSet\Services\Foo\Parameters". An unknown root
// gives an empty string, which the Rtl calls below turn into STATUS_INVALID_PARAMETER.
std::string Relative(ULONG relative_to, const std::u16string& path) {
  std::string p = winplat::ToUtf8(path);
  std::string root;
  // The low byte alone picks the root, so flag bits above it, such as RTL_REGISTRY_OPTIONAL, do
  // not disturb the choice.
  switch (relative_to & 0xFF) {
    case RTL_REGISTRY_ABSOLUTE:
      return RegistryPathOf(path);
    case RTL_REGISTRY_SERVICES:
      root = "HKLM\\System\\CurrentControlSet\\Services";
      break;
    case RTL_REGISTRY_CONTROL:
      root = "HKLM\\System\\CurrentControlSet\\Control";
      break;
    case RTL_REGISTRY_WINDOWS_NT:
      root = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion";
      break;
    case RTL_REGISTRY_DEVICEMAP:
      root = "HKLM\\Hardware\\DeviceMap";
      break;
    default:
      return "";
  }
  // The separator is added only where it is missing. An empty path gets none, so it names the root
  // key itself, with no trailing backslash.
  if (!p.empty() && p[0] != '\\') p = "\\" + p;
  return root + p;
}

// Copies up to the terminating zero, which must be there; a null pointer gives an empty string.
std::u16string Wide(PCWSTR text) {
  std::u16string s;
  if (text)
    while (*text) s += *text++;
  return s;
}

// Turns object attributes, which must not be null, into a store path. An empty result makes the Zw
// calls below return STATUS_INVALID_HANDLE, as happens when RootDirectory is not a key handle.
std::string KeyPathOf(POBJECT_ATTRIBUTES attributes) {
  std::u16string name = ToU16(attributes->ObjectName);
  if (attributes->RootDirectory) {
    // The object behind a key handle is just the key's path as a string, so a name under it is
    // resolved by joining the two.
    auto* root = static_cast<std::string*>(LookupHandle(attributes->RootDirectory, kHandleKey));
    if (!root) return "";
    return *root + "\\" + winplat::ToUtf8(name);
  }
  return RegistryPathOf(name);
}

}  // namespace

// The key a Rtl registry call names: a path relative to a root, or (RTL_REGISTRY_HANDLE) a key
// handle's; empty when it names none.
std::string RegistryKeyPath(ULONG relative_to, PCWSTR path) {
  // With this flag the pointer is really a handle value, so the test must come before Wide would
  // read it as text.
  if (relative_to & RTL_REGISTRY_HANDLE) {
    auto* key = static_cast<std::string*>(LookupHandle(const_cast<PWSTR>(path), kHandleKey));
    return key ? *key : "";
  }
  return Relative(relative_to & ~RTL_REGISTRY_OPTIONAL, Wide(path));
}

}  // namespace winkernel

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwOpenKey");
  NTSTATUS injected;
  if (winkernel::Injected("ZwOpenKey", &injected)) return injected;
  std::string path = winkernel::KeyPathOf(ObjectAttributes);
  if (path.empty()) return STATUS_INVALID_HANDLE;
  // Opening never creates: a missing key is an error here, and KeyHandle is left unwritten.
  if (!winkernel::Registry().KeyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  *KeyHandle = winkernel::InsertHandle(new std::string(path), winkernel::kHandleKey);
  return STATUS_SUCCESS;
}

NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes, ULONG,
                     PUNICODE_STRING, ULONG, PULONG Disposition) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwCreateKey");
  NTSTATUS injected;
  if (winkernel::Injected("ZwCreateKey", &injected)) return injected;
  std::string path = winkernel::KeyPathOf(ObjectAttributes);
  if (path.empty()) return STATUS_INVALID_HANDLE;
  bool created = false;
  // A true result from the store means failure, and every such failure is reported as access
  // denied.
  if (winkernel::Registry().CreateKey(path, nullptr, &created)) return STATUS_ACCESS_DENIED;
  if (Disposition) *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *KeyHandle = winkernel::InsertHandle(new std::string(path), winkernel::kHandleKey);
  return STATUS_SUCCESS;
}

// Supports the partial class only. For a DWORD value the header takes 12 bytes and the data 4, so
// 16 are needed: a Length of 0 gives STATUS_BUFFER_TOO_SMALL, 12 gives the header with
// STATUS_BUFFER_OVERFLOW, and 16 gives everything.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS Class, PVOID KeyValueInformation, ULONG Length,
                         PULONG ResultLength) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwQueryValueKey", &injected)) return injected;
  auto* path = static_cast<std::string*>(winkernel::LookupHandle(KeyHandle, winkernel::kHandleKey));
  if (!path) return STATUS_INVALID_HANDLE;
  if (Class != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
  auto value = winkernel::Registry().GetValue(*path, winkernel::ToUtf8(ValueName));
  if (!value) return STATUS_OBJECT_NAME_NOT_FOUND;
  ULONG needed =
      static_cast<ULONG>(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + value->data.size());
  // Set before the length checks, so that a caller can learn the size from a failing call and
  // retry with a large enough buffer.
  if (ResultLength) *ResultLength = needed;
  if (Length < offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data)) return STATUS_BUFFER_TOO_SMALL;
  auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(KeyValueInformation);
  info->TitleIndex = 0;
  info->Type = value->type;
  info->DataLength = static_cast<ULONG>(value->data.size());
  // The type and data length are already filled in at this point, but no part of the data is
  // copied.
  if (Length < needed) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(info->Data, value->data.data(), value->data.size());
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data,
                       ULONG DataSize) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwSetValueKey", &injected)) return injected;
  auto* path = static_cast<std::string*>(winkernel::LookupHandle(KeyHandle, winkernel::kHandleKey));
  if (!path) return STATUS_INVALID_HANDLE;
  auto* bytes = static_cast<const uint8_t*>(Data);
  // Null data makes an empty range, so an empty value is stored whatever DataSize says.
  std::vector<uint8_t> data(bytes, bytes + (bytes ? DataSize : 0));
  return winkernel::Registry().SetValue(*path, winkernel::ToUtf8(ValueName), Type, data)
             ? STATUS_ACCESS_DENIED
             : STATUS_SUCCESS;
}

// Tests for existence only; no handle is made that the caller would have to close.
NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path) {
  NTSTATUS injected;
  if (winkernel::Injected("RtlCheckRegistryKey", &injected)) return injected;
  std::string path = winkernel::Relative(RelativeTo, winkernel::Wide(Path));
  if (path.empty()) return STATUS_INVALID_PARAMETER;
  return winkernel::Registry().KeyExists(path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path) {
  NTSTATUS injected;
  if (winkernel::Injected("RtlCreateRegistryKey", &injected)) return injected;
  std::string path = winkernel::Relative(RelativeTo, winkernel::Wide(Path));
  if (path.empty()) return STATUS_INVALID_PARAMETER;
  // Whether the key was new is not asked for, unlike in ZwCreateKey; only failure changes the
  // status.
  return winkernel::Registry().CreateKey(path) ? STATUS_ACCESS_DENIED : STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                               PVOID ValueData, ULONG ValueLength) {
  NTSTATUS injected;
  if (winkernel::Injected("RtlWriteRegistryValue", &injected)) return injected;
  std::string path = winkernel::Relative(RelativeTo, winkernel::Wide(Path));
  if (path.empty()) return STATUS_INVALID_PARAMETER;
  // The key must exist already: writing a value does not create it, so callers need
  // RtlCreateRegistryKey first.
  if (!winkernel::Registry().KeyExists(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  // A null ValueName becomes the empty name.
  std::string name = winplat::ToUtf8(winkernel::Wide(ValueName));
  auto* bytes = static_cast<const uint8_t*>(ValueData);
  std::vector<uint8_t> data(bytes, bytes + (bytes ? ValueLength : 0));
  return winkernel::Registry().SetValue(path, name, ValueType, data) ? STATUS_ACCESS_DENIED
                                                                     : STATUS_SUCCESS;
}
