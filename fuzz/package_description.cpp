// The package description of the install road: the package stub's package definition and package
// data documents and its configuration file (decrypted when the data says so), read from the
// package archive that the input is; then every getter a run of the stub asks, the argument and
// return-code maps and the licence text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package.h"
#include "sim/machine/paths.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file =
      *sim::MapWindowsPath(fuzzsupport::PlainMachine(), "C:\\fuzz\\cp001.exe");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (int way = 0; way < 2; ++way) {
    CPPkg package;
    const bool loaded = way == 0 ? package.LoadByProgramName(u"C:\\fuzz\\cp001.exe", u"en")
                                 : package.Load(u"C:\\fuzz\\cp001.exe", u"cp001.xml", u"ja");
    if (!loaded) continue;
    (void)package.GetFileName();
    (void)package.GetName();
    (void)package.GetVersion();
    (void)package.GetDescription();
    (void)package.GetInstallCommand();
    (void)package.GetInstallParameters();
    (void)package.GetSoftwareKeyName();
    (void)package.GetSoftwareKeyExpectedPath();
    (void)package.GetSetting(u"LARGE_WINDOW");
    (void)package.IsSettingOn(u"LARGE_WINDOW");
    (void)package.MapArgument(u"/s");
    (void)package.MapReturnCode(3);
    DWORD length = 0;
    (void)package.GetConfigurationData(&length);
    (void)package.GetTotalSize();
    DWORD needed = 0;
    if (!package.GetLicenseText(nullptr, &needed) && needed != 0 && needed <= (1u << 20)) {
      std::vector<char> text(needed);
      (void)package.GetLicenseText(text.data(), &needed);
    }
  }
  return 0;
}
