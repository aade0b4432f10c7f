// The driver families with the hardware IDs of the adapters they serve (the server maker's
// subsystem numbers), the target file of the component and the driver file names.
#include "nic_families.h"
#include "wide_literal.h"

#include "os_version.h"
#include "plugin_text.h"

namespace {

// These rows are beginnings of hardware IDs, compared without regard to case. An ID that goes on
// with &REV_01 after the subsystem still matches its row.
const WCHAR* const kKqxRows[] = {
    WSTR("PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086"), WSTR("PCI\\VEN_8086&DEV_10FB&SUBSYS_00F98086"),
    WSTR("PCI\\VEN_8086&DEV_10FB&SUBSYS_00FA8086"), WSTR("PCI\\VEN_8086&DEV_10F8&SUBSYS_00F08086"),
    WSTR("PCI\\VEN_8086&DEV_10F8&SUBSYS_00F18086"), WSTR("PCI\\VEN_8086&DEV_10F8&SUBSYS_00F28086"),
};

const WCHAR* const kJqzRows[] = {
    WSTR("PCI\\VEN_8086&DEV_1528&SUBSYS_00D08086"),
    WSTR("PCI\\VEN_8086&DEV_1528&SUBSYS_00D18086"),
    WSTR("PCI\\VEN_8086&DEV_1528&SUBSYS_00D28086"),
};

// Virtual functions carry the subsystem of their physical function.
const WCHAR* const kQzvRows[] = {
    WSTR("PCI\\VEN_8086&DEV_10ED&SUBSYS_00F88086"),
    WSTR("PCI\\VEN_8086&DEV_10ED&SUBSYS_00F98086"),
    WSTR("PCI\\VEN_8086&DEV_10ED&SUBSYS_00FA8086"),
    WSTR("PCI\\VEN_8086&DEV_1515"),
};

const WCHAR* const kWqjRows[] = {
    WSTR("PCI\\VEN_8086&DEV_1521&SUBSYS_00A18086"), WSTR("PCI\\VEN_8086&DEV_1521&SUBSYS_00A28086"),
    WSTR("PCI\\VEN_8086&DEV_1521&SUBSYS_00A38086"), WSTR("PCI\\VEN_8086&DEV_1521&SUBSYS_00A48086"),
    WSTR("PCI\\VEN_8086&DEV_1523&SUBSYS_00A58086"), WSTR("PCI\\VEN_8086&DEV_1523&SUBSYS_00A68086"),
    WSTR("PCI\\VEN_8086&DEV_1533&SUBSYS_00A78086"), WSTR("PCI\\VEN_8086&DEV_1533&SUBSYS_00A88086"),
    WSTR("PCI\\VEN_8086&DEV_1536&SUBSYS_00A98086"), WSTR("PCI\\VEN_8086&DEV_1538&SUBSYS_00AA8086"),
};

const WCHAR* const kWentaRows[] = {
    WSTR("PCI\\VEN_8086&DEV_1572&SUBSYS_00018086"), WSTR("PCI\\VEN_8086&DEV_1572&SUBSYS_00028086"),
    WSTR("PCI\\VEN_8086&DEV_1572&SUBSYS_00B08086"), WSTR("PCI\\VEN_8086&DEV_1572&SUBSYS_00B18086"),
    WSTR("PCI\\VEN_8086&DEV_1583&SUBSYS_00B28086"), WSTR("PCI\\VEN_8086&DEV_1584&SUBSYS_00B38086"),
    WSTR("PCI\\VEN_8086&DEV_1581&SUBSYS_00B48086"),
};

// The adapter model that the thermal monitor service does not serve.
const WCHAR* const kNoAgentRows[] = {
    WSTR("PCI\\VEN_8086&DEV_10D6&SUBSYS_00C08086"),
};

// Takes the length from the array type at compile time, so the counts below follow the rows; a
// plain pointer would not compile.
template <int N>
constexpr int Count(const WCHAR* const (&)[N]) {
  return N;
}

// Shared by the target file functions below and empty until SetNicTargetFile is called.
WCHAR g_target_file[NIC_TARGET_FILE_CHARS];

// Joins label, system code, the letter x, width and extension: WQJ with 60 and 64 would give
// WQJ60x64.sys. An unknown family leaves out the label and still returns 1; a name too long for
// the buffer is cut.
int BuildName(WCHAR* output, int capacity, const WCHAR* family, const WCHAR* extension) {
  if (output == nullptr || capacity <= 0) return 0;
  output[0] = 0;
  const NicFamily* f = FindNicFamily(family);
  WCHAR code[3];
  WCHAR width[3];
  GetDriverOsCode(code, width);
  _snwprintf_s(output, static_cast<size_t>(capacity), _TRUNCATE, WSTR("%s%sx%s%s"),
               f != nullptr ? f->label : WSTR(""), code, width, extension);
  return 1;
}

}  // namespace

const NicFamily g_KqxFamily = {WSTR("qelon"), WSTR("KQX"), kKqxRows, Count(kKqxRows)};
const NicFamily g_JqzFamily = {WSTR("qelot"), WSTR("JQZ"), kJqzRows, Count(kJqzRows)};
const NicFamily g_QzvFamily = {WSTR("qzv"), WSTR("QZV"), kQzvRows, Count(kQzvRows)};
const NicFamily g_WqjFamily = {WSTR("tambrovenk"), WSTR("WQJ"), kWqjRows, Count(kWqjRows)};
const NicFamily g_WentaFamily = {WSTR("wenta"), WSTR("WENTA"), kWentaRows, Count(kWentaRows)};
// Has no word and is not in the list of FindNicFamily, so it is never found by name and must be
// passed directly to the row functions.
const NicFamily g_NoAgentFamily = {nullptr, WSTR("NO OCD"), kNoAgentRows, Count(kNoAgentRows)};

OcdDeviceCounts g_OcdDeviceCounts = {0, 0, 0, 0, 0};

// The text only has to begin with a family's word: qelon2 finds g_KqxFamily. The first match wins,
// but no word here begins another, so the order does not matter.
const NicFamily* FindNicFamily(const WCHAR* word) {
  static const NicFamily* const kFamilies[] = {&g_KqxFamily, &g_JqzFamily, &g_QzvFamily,
                                               &g_WqjFamily, &g_WentaFamily};
  if (word == nullptr) return nullptr;
  for (const NicFamily* f : kFamilies)
    if (StartsWithNoCase(word, f->word)) return f;
  return nullptr;
}

// Counts the rows that begin the given ID. A row without a subsystem, such as the last of
// kQzvRows, matches whatever subsystem follows.
int CountFamilyRows(const NicFamily& family, const WCHAR* hardware_id) {
  int count = 0;
  for (int i = 0; i < family.row_count; ++i)
    if (StartsWithNoCase(hardware_id, family.rows[i])) ++count;
  return count;
}

int IsFamilyDevice(const NicFamily& family, const WCHAR* hardware_id) {
  return CountFamilyRows(family, hardware_id) != 0;
}

// Null clears the stored path, and a path longer than the buffer is cut.
void SetNicTargetFile(const WCHAR* path) {
  g_target_file[0] = 0;
  if (path != nullptr) wcsncpy_s(g_target_file, NIC_TARGET_FILE_CHARS, path, _TRUNCATE);
}

// Points into the shared buffer, so the text changes with the next SetNicTargetFile; copy it to
// keep it.
const WCHAR* GetNicTargetFile() {
  return g_target_file;
}

// Looks for the three names anywhere in the stored path, folders included, and in lower case only.
int IsKQXComponent() {
  return wcsstr(g_target_file, WSTR("kqx")) != nullptr || wcsstr(g_target_file, WSTR("qzv")) != nullptr ||
         wcsstr(g_target_file, WSTR("jqz")) != nullptr;
}

// Callers must check the result, not the text: for the qzv family with code 60 the output already
// holds a name when 0 is returned.
int BuildDriverFileName(WCHAR* output, int capacity, const WCHAR* family) {
  if (!BuildName(output, capacity, family, WSTR(".sys"))) return 0;
  // The virtual-function driver exists from Windows Server 2008 R2 on.
  WCHAR code[3];
  GetDriverOsCode(code, nullptr);
  // Comparing addresses is enough, as FindNicFamily returns pointers to the global families
  // themselves.
  if (FindNicFamily(family) == &g_QzvFamily && wcscmp(code, WSTR("60")) == 0) return 0;
  return 1;
}

// Does not refuse the qzv family for code 60, unlike BuildDriverFileName.
int BuildDriverInfName(WCHAR* output, int capacity, const WCHAR* family) {
  return BuildName(output, capacity, family, WSTR(".inf"));
}
