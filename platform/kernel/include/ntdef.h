// Basic kernel types: status tests, counted strings, doubly linked lists, object attributes and
// GUID definitions.
#pragma once
#include <cstddef>

#include "ntstatus.h"
#include "winnt.h"

// Supplies the small types and helpers that the other kernel headers build on. Status macros
// classify a code by its top two bits, counted strings carry byte lengths beside the pointer, and
// the list functions relink neighbours in place without allocating or locking. A list head must be
// initialised before use, and callers serialise access themselves.
typedef char CCHAR;
typedef short CSHORT;
typedef ULONG LOGICAL;
typedef UCHAR KIRQL;
typedef KIRQL* PKIRQL;
typedef CCHAR KPROCESSOR_MODE;
typedef LONG KPRIORITY;
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;
typedef NTSTATUS* PNTSTATUS;
typedef ULONG_PTR KAFFINITY;
typedef KAFFINITY* PKAFFINITY;
typedef BOOLEAN* PBOOLEAN;
typedef void* PVOID64;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef CHAR* PCHAR;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef LONG64* PLONG64;
typedef WCHAR* PWCH;
typedef const WCHAR* PCWCH;
typedef const CHAR* PCCH;

// Tests the sign, so success and informational codes pass while warnings fail along with errors:
// 0x80000005 is negative.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)
#define NT_INFORMATION(Status) ((((ULONG)(Status)) >> 30) == 1)
#define NT_WARNING(Status) ((((ULONG)(Status)) >> 30) == 2)
// The cast to unsigned keeps the shift from copying the sign bit: 0xC000000D >> 30 is 3.
#define NT_ERROR(Status) ((((ULONG)(Status)) >> 30) == 3)

typedef enum _MODE { KernelMode, UserMode, MaximumMode } MODE;

#ifndef NTAPI
#define NTAPI
#endif
#define NTKERNELAPI
#define NTHALAPI
#define NTSYSAPI
#define FASTCALL
// Fields that start on a pointer boundary on 64-bit Windows, whatever their own size.
#define POINTER_ALIGNMENT __attribute__((aligned(8)))
#define _Function_class_(x)
#define _IRQL_requires_max_(x)
#define _Use_decl_annotations_

#ifndef DEFINE_GUID
#ifdef INITGUID
// Defines storage for the GUID, so INITGUID belongs in one source file of a program; the variant
// below only declares the name and leaves the definition to the linker.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  extern "C" const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) extern "C" const GUID name
#endif
#endif
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
#ifndef InlineIsEqualGUID
#define InlineIsEqualGUID(a, b) IsEqualGUID(a, b)
#endif

// Counted UTF-16 text: lengths in bytes, not necessarily NUL-terminated.
typedef struct _UNICODE_STRING {
  // Excludes any terminator, and counts bytes: three characters make 6.
  USHORT Length;
  USHORT MaximumLength;
  PWCH Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
} STRING, ANSI_STRING, *PSTRING, *PANSI_STRING;
typedef const ANSI_STRING* PCANSI_STRING;

// Needs a literal or an array, since sizeof a pointer would give the wrong lengths. A
// two-character wide literal has sizeof 6, so Length is 4 and MaximumLength 6.
#define RTL_CONSTANT_STRING(s) \
  { sizeof(s) - sizeof((s)[0]), sizeof(s), const_cast<PWCH>(s) }
#define DECLARE_CONST_UNICODE_STRING(name, text) \
  const UNICODE_STRING name = {sizeof(text) - sizeof(WCHAR), sizeof(text), const_cast<PWCH>(text)}

// Doubly linked list with its head; the entries live inside the records they link.
typedef struct _LIST_ENTRY {
  struct _LIST_ENTRY* Flink;
  struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;
typedef struct _SINGLE_LIST_ENTRY {
  struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

// Steps back from an embedded field to its record: a list entry at 0x1010 whose field offset is
// 0x10 belongs to the record at 0x1000.
#define CONTAINING_RECORD(address, type, field) \
  ((type*)((PCHAR)(address) - offsetof(type, field)))
#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
// The null pointer is never dereferenced, because sizeof does not evaluate its operand.
#define RTL_FIELD_SIZE(type, field) (sizeof(((type*)0)->field))
#define ARGUMENT_PRESENT(p) ((p) != nullptr)

inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
// Returns TRUE when the list is now empty, as both neighbours are then the head itself. The
// removed entry keeps its old links, so removing it twice would corrupt the list.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
  PLIST_ENTRY next = entry->Flink;
  PLIST_ENTRY prev = entry->Blink;
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}
// Check IsListEmpty first: on an empty list this returns the head itself, not null.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}
inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
  PLIST_ENTRY entry = head->Blink;
  RemoveEntryList(entry);
  return entry;
}
// The old tail is read before head->Blink is overwritten. On an empty list it is the head, so the
// same four writes set both head links to the entry.
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY last = head->Blink;
  entry->Flink = head;
  entry->Blink = last;
  last->Flink = entry;
  head->Blink = entry;
}
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
  PLIST_ENTRY first = head->Flink;
  entry->Flink = first;
  entry->Blink = head;
  first->Blink = entry;
  head->Flink = entry;
}

#define OBJ_INHERIT 0x00000002
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_OPENIF 0x00000080
#define OBJ_KERNEL_HANDLE 0x00000200

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// Stores the name and descriptor pointers without copying, so what they point to must outlive the
// attributes. The argument p is evaluated repeatedly and must have no side effects.
#define InitializeObjectAttributes(p, n, a, r, s) \
  do {                                            \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);      \
    (p)->RootDirectory = (r);                     \
    (p)->Attributes = (a);                        \
    (p)->ObjectName = (n);                        \
    (p)->SecurityDescriptor = (s);                \
    (p)->SecurityQualityOfService = nullptr;      \
  } while (0)
