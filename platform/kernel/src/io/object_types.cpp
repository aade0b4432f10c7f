// The object types drivers pass to the object manager's calls (IoFileObjectType,
// ExEventObjectType): records that only name the type.
#include "io_internal.h"

namespace winkernel {
namespace {
struct OBJECT_TYPE_RECORD {
  const char* name;
};
OBJECT_TYPE_RECORD g_file_type{"File"}, g_event_type{"Event"};
POBJECT_TYPE g_file_type_pointer = reinterpret_cast<POBJECT_TYPE>(&g_file_type);
POBJECT_TYPE g_event_type_pointer = reinterpret_cast<POBJECT_TYPE>(&g_event_type);
}  // namespace
}  // namespace winkernel

POBJECT_TYPE* IoFileObjectType = &winkernel::g_file_type_pointer;
POBJECT_TYPE* ExEventObjectType = &winkernel::g_event_type_pointer;
