// The survey of the present adapters: counts per driver family and what they mean for the
// thermal monitor service.
#include "component_logger.h"
#include "device_enumerator.h"
#include "nic_families.h"
#include "nic_install.h"
#include "plugin_log.h"
#include "wide_literal.h"

// Walks the present devices of all classes once, adds up per driver family what CountFamilyRows
// returns for each hardware ID, and turns the totals into one of three survey results. The totals
// stay in g_OcdDeviceCounts after the return; the WQJ count is local and serves the log line and
// the decision.
int Orvik_OCD_Detection() {
  g_OcdDeviceCounts = OcdDeviceCounts{0, 0, 0, 0, 0};
  int wqj = 0;
  DeviceEnumerator devices(nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  for (int more = devices.Begin(); more; more = devices.Next()) {
    const WCHAR* id = devices.GetHardwareId();
    g_OcdDeviceCounts.no_agent += CountFamilyRows(g_NoAgentFamily, id);
    wqj += CountFamilyRows(g_WqjFamily, id);
    g_OcdDeviceCounts.qzv += CountFamilyRows(g_QzvFamily, id);
    g_OcdDeviceCounts.jqz += CountFamilyRows(g_JqzFamily, id);
    g_OcdDeviceCounts.kqx += CountFamilyRows(g_KqxFamily, id);
    g_OcdDeviceCounts.wenta += CountFamilyRows(g_WentaFamily, id);
  }
  devices.End();
  const OcdDeviceCounts& c = g_OcdDeviceCounts;
  GetComponentLogger()->LogVerbose(
      kNicComponentSource, __LINE__,
      WSTR("OCD Devices - %s: %d, %s: %d, %s: %d, %s: %d, %s: %d, %s: %d\r\n"), WSTR("WQJ "), wqj, WSTR("KQX "),
      c.kqx, WSTR("JQZ "), c.jqz, WSTR("WENTA "), c.wenta, WSTR("QZV "), c.qzv, WSTR("NO OCD "), c.no_agent);
  if (c.qzv != 0) return OCD_SURVEY_REMOVE;
  const bool others = c.wenta != 0 || c.jqz != 0 || c.kqx != 0 || wqj != 0;
  if (c.no_agent != 0 && !others) return OCD_SURVEY_REMOVE;
  // Reached without QZV adapters. One no-agent and one KQX adapter give LEAVE, or INSTALL when
  // IsKQXComponent() holds; no match in any family gives INSTALL too.
  if (c.no_agent != 0 && !IsKQXComponent()) return OCD_SURVEY_LEAVE;
  return OCD_SURVEY_INSTALL;
}
