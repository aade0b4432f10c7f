// The survey of the present adapters: counts per family and the answer for the thermal service.
#include "nic_fixture.h"
#include "nic_families.h"
#include "nic_install.h"

namespace {

using namespace nictest;

// Runs Orvik_OCD_Detection over sets of adapters and package targets, checking its answer, its log
// line and the counts left in g_OcdDeviceCounts. Each case opens its own machine, attaches a new
// component's log to the common logger and sets the target file, all before the survey runs. The
// target is global state like the counts, so each case sets it again instead of relying on the one
// before.
class NicSurveyTest : public NicTest {};

TEST_F(NicSurveyTest, AnswersByTheAdaptersAndThePackage) {
  const char16_t* const kTenGig = u"C:\\Windows\\System32\\drivers\\kqx64x64.sys";
  const char16_t* const kOneGig = u"C:\\Windows\\System32\\drivers\\wqj64x64.sys";
  struct Case {
    const char* name;
    std::vector<Adapter> adapters;
    // Takes part in the answer: the no-agent and 1 GbE pair gives 2 with the wqj target but 0 with
    // the kqx one.
    const char16_t* target;
    int answer;
    // Left empty where the case checks the answer alone.
    std::string line;
  } cases[] = {
      {"nothing known",
       {kOther},
       kOneGig,
       0,
       "OCD Devices - WQJ : 0, KQX : 0, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 0\r\n"},
      {"only the no-agent model",
       {kNoAgent},
       kTenGig,
       1,
       "OCD Devices - WQJ : 0, KQX : 0, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 1\r\n"},
      {"no-agent beside 1 GbE, 1 GbE package",
       {kNoAgent, k1G},
       kOneGig,
       2,
       "OCD Devices - WQJ : 1, KQX : 0, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 1\r\n"},
      {"no-agent beside 1 GbE, 10 GbE package", {kNoAgent, k1G}, kTenGig, 0, ""},
      {"no-agent beside 40 GbE, 1 GbE package",
       {k40G, kNoAgent},
       kOneGig,
       2,
       "OCD Devices - WQJ : 0, KQX : 0, JQZ : 0, WENTA : 1, QZV : 0, NO OCD : 1\r\n"},
      {"a virtual function",
       {k10G, k10GVf},
       kTenGig,
       1,
       "OCD Devices - WQJ : 0, KQX : 1, JQZ : 0, WENTA : 0, QZV : 1, NO OCD : 0\r\n"},
      {"two 10 GbE ports and a copper one",
       {k10G, k10G, k10GCopper, kOther},
       kOneGig,
       0,
       "OCD Devices - WQJ : 0, KQX : 2, JQZ : 1, WENTA : 0, QZV : 0, NO OCD : 0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.adapters);
    CComponent component;
    component.InitFromCommandLine(u"zpksetup.exe /verbose_log");
    // Has to precede the survey, since the line is looked for in this component's log.
    GetComponentLogger()->Attach(component.GetLog(), u"[OrvikInstaller]");
    SetNicTargetFile(c.target);
    // Nonzero starting values expose a survey that adds to old counts or skips a family it did not
    // find.
    g_OcdDeviceCounts = OcdDeviceCounts{9, 9, 9, 9, 9};  // cleared by each survey
    EXPECT_EQ(Orvik_OCD_Detection(), c.answer);
    if (!c.line.empty())
      EXPECT_NE(Verbose(component).find("[OrvikInstaller] " + c.line), std::string::npos)
          << Verbose(component);
  }
  // These read what the last case left behind: two kqx ports and one copper adapter, with kOther
  // counted nowhere. A case appended to the table would change the expected values.
  EXPECT_EQ(g_OcdDeviceCounts.kqx, 2);
  EXPECT_EQ(g_OcdDeviceCounts.jqz, 1);
  EXPECT_EQ(g_OcdDeviceCounts.no_agent + g_OcdDeviceCounts.qzv + g_OcdDeviceCounts.wenta, 0);
}

}  // namespace
