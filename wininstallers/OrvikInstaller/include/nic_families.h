// The NIC maker's driver families: their words, labels and hardware-ID tables, the counts of a
// survey of the present adapters, and the names of their driver files.
#pragma once
#include <windows.h>

#include <cstdint>

#define NIC_TARGET_FILE_CHARS 260

struct NicFamily {
  const WCHAR* word;   // "qelon", ...; null for the adapter model without thermal agent
  const WCHAR* label;  // "KQX", ...; used in file names and log lines
  const WCHAR* const* rows;
  int row_count;
};

// The families in table order: qelon (KQX), qelot (JQZ), qzv (QZV), tambrovenk (WQJ), wenta
// (WENTA), and the model that the thermal monitor service does not serve.
extern const NicFamily g_KqxFamily;
extern const NicFamily g_JqzFamily;
extern const NicFamily g_QzvFamily;
extern const NicFamily g_WqjFamily;
extern const NicFamily g_WentaFamily;
extern const NicFamily g_NoAgentFamily;

// The family whose word begins the caller's word (letter case ignored); null for none.
const NicFamily* FindNicFamily(const WCHAR* word);
// 1 when the hardware ID begins with one of the family's rows (letter case ignored).
int IsFamilyDevice(const NicFamily& family, const WCHAR* hardware_id);
// How many of the family's rows begin the hardware ID.
int CountFamilyRows(const NicFamily& family, const WCHAR* hardware_id);

// Adapters of each family found by the last survey.
struct OcdDeviceCounts {
  int32_t no_agent;
  int32_t qzv;
  int32_t kqx;
  int32_t jqz;
  int32_t wenta;
};
extern OcdDeviceCounts g_OcdDeviceCounts;

// The version key path of the component, copied at the start of each NIC operation.
void SetNicTargetFile(const WCHAR* path);
const WCHAR* GetNicTargetFile();
// 1 when the target file names a 10 GbE driver ("kqx", "qzv" or "jqz", case-sensitive).
int IsKQXComponent();

// label + OS code + "x" + bit width + ".sys" (".inf"); an unknown family gives no label.
// BuildDriverFileName answers 0 for "qzv" where no virtual-function driver exists (OS code "60").
int BuildDriverFileName(WCHAR* output, int capacity, const WCHAR* family);
int BuildDriverInfName(WCHAR* output, int capacity, const WCHAR* family);
