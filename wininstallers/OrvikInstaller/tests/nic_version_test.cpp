// The NIC component's answers from the installed driver files: a family's version status, the
// component's version status, installed state and current version for 10 GbE packages.
#include <memory>

#include "nic_fixture.h"
#include "nic_install.h"

namespace {

using namespace nictest;

void Versioned(const std::string& path, sim::FileVersion version) {
  sim::VersionDescription d;
  d.file_version = version;
  sim::CreateVersionedFile(path, d);
}

class NicVersionTest : public NicTest {
 protected:
  void Start(const std::vector<Adapter>& adapters) {
    Open(adapters);
    component_ = std::make_unique<CComponent>();
    MakeTenGig(component_.get());
    GetComponentLogger()->Attach(component_->GetLog(), u"[OrvikInstaller]");
  }
  std::string Log() { return Verbose(*component_); }

  std::unique_ptr<CComponent> component_;
};

TEST_F(NicVersionTest, FamilyVersionStatus) {
  Start({k10G});
  Versioned("C:\\pkg\\KQX64x64.sys", {4, 1, 0, 7});
  EXPECT_EQ(GetFamilyVersionStatus(u"qelon"), 0);  // nothing installed
  EXPECT_NE(Log().find("KQX64x64.sys installed Version: n/a, Component Version: 4.1.0.7\r\n"),
            std::string::npos)
      << Log();
  struct Case {
    sim::FileVersion installed;
    int status;
  } cases[] = {{{4, 0, 9, 9}, 0}, {{4, 1, 0, 7}, 1}, {{4, 1, 0, 8}, 2}};
  for (const Case& c : cases) {
    Versioned(std::string(kDrivers) + "kqx64x64.sys", c.installed);
    EXPECT_EQ(GetFamilyVersionStatus(u"qelon"), c.status);
  }
  EXPECT_NE(Log().find("KQX64x64.sys installed Version: 4.1.0.8, Component Version: 4.1.0.7\r\n"),
            std::string::npos);
}

TEST_F(NicVersionTest, ComponentVersionStatusTakesTheLowerFamily) {
  Start({k10G, k10GCopper});
  Versioned("C:\\pkg\\KQX64x64.sys", {4, 1, 0, 7});
  Versioned("C:\\pkg\\JQZ64x64.sys", {2, 0, 0, 0});
  Versioned(std::string(kDrivers) + "KQX64x64.sys", {4, 2, 0, 0});  // newer
  Versioned(std::string(kDrivers) + "JQZ64x64.sys", {2, 0, 0, 0});  // same
  EXPECT_EQ(component_->GetVersionStatus(), 1);
  const std::string log = Log();
  const size_t jqz = log.find("VersionStatus for JQZ: 1.\r\n");
  const size_t kqx = log.find("VersionStatus for KQX: 2.\r\n");
  const size_t result = log.find("Return GetVersionStatus: 1.\r\n");
  EXPECT_TRUE(jqz < kqx && kqx < result && result != std::string::npos) << log;

  // Not a 10 GbE package: the version key file against the package version decides.
  component_->SetSwKeyPath(u"C:\\Windows\\System32\\drivers\\wqj64x64.sys");
  EXPECT_EQ(component_->GetVersionStatus(), 0);
  EXPECT_EQ(Occurrences(Verbose(*component_), "Return GetVersionStatus"), 1);
}

TEST_F(NicVersionTest, InstalledByTheFamiliesDriverFiles) {
  Start({k10G, k10GCopper});
  EXPECT_EQ(component_->IsInstalled(), 0);
  Versioned(std::string(kDrivers) + "kqx64x64.sys", {4, 1, 0, 7});
  EXPECT_EQ(component_->IsInstalled(), 0) << "both families count";
  Versioned(std::string(kDrivers) + "jqz64x64.sys", {2, 0, 0, 0});
  EXPECT_EQ(component_->IsInstalled(), 1);

  Start({k10G});
  EXPECT_EQ(component_->IsInstalled(), 0);
  Versioned(std::string(kDrivers) + "kqx64x64.sys", {4, 1, 0, 7});
  EXPECT_EQ(component_->IsInstalled(), 1);
  // The version key file of a package that is not 10 GbE decides on its own.
  component_->SetSwKeyPath(u"C:\\Windows\\System32\\drivers\\wqj64x64.sys");
  EXPECT_EQ(component_->IsInstalled(), 0);
  Versioned(std::string(kDrivers) + "wqj64x64.sys", {1, 0, 0, 0});
  EXPECT_EQ(component_->IsInstalled(), 1);

  // A virtual function's driver is enough, even for a package that is not 10 GbE.
  Start({k10GVf, k10G});
  component_->SetSwKeyPath(u"C:\\Windows\\System32\\drivers\\wqj64x64.sys");
  EXPECT_EQ(component_->IsInstalled(), 0);
  Versioned(std::string(kDrivers) + "QZV64x64.sys", {4, 1, 0, 7});
  EXPECT_EQ(component_->IsInstalled(), 1);
}

TEST_F(NicVersionTest, CurrentVersionOfTheFamilyPresent) {
  Start({k10GCopper, k10GVf});
  WCHAR buffer[32] = u"unchanged";
  EXPECT_EQ(component_->GetCurrentVersion(buffer, 32), 0);
  EXPECT_NE(Log().find("GetCurrentVersion: no version reported.\r\n"), std::string::npos);
  // jqz before qzv.
  Versioned(std::string(kDrivers) + "QZV64x64.sys", {9, 9, 9, 9});
  Versioned(std::string(kDrivers) + "JQZ64x64.sys", {2, 0, 3, 14});
  EXPECT_EQ(component_->GetCurrentVersion(buffer, 32), 1);
  EXPECT_EQ(winplat::ToUtf8(buffer), "2.0.3.14");
  EXPECT_NE(Log().find("Version reported: 2.0.3.14\r\n"), std::string::npos);
  // A buffer too small for the text gets no version.
  WCHAR small[8] = u"x";
  EXPECT_EQ(component_->GetCurrentVersion(small, 8), 0);
  EXPECT_EQ(winplat::ToUtf8(small), "x");
  WCHAR exact[9];
  EXPECT_EQ(component_->GetCurrentVersion(exact, 9), 1);
}

}  // namespace
