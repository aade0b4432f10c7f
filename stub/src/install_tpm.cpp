// The TPM check: a firmware package must not run over an active TPM unchecked.
#include "install_flow.h"
#include "stub_strings.h"
#include "support.h"

namespace {

bool BeginsWith(const WCHAR* text, const WCHAR* prefix) {
  return text != nullptr && FindStringNoCase(text, prefix) == 0;
}

}  // namespace

bool CInstallFlow::CheckTpm(bool silent) {
  DWORD size = 0;
  BYTE* table = ReadRawSmbiosTable(&size);
  Log(LOG_INFORMATION,
      u"Retrieving SMBIOS table (offset 0x0E[224] For TPM (Trusted Platform "
      u"Module)state Verification...\r\n\n");
  Log(LOG_INFORMATION,
      u"SMBIOS table (offset 0x0E[224] For TPM (Trusted Platform Module) is "
      u"obtained via WMI query...\r\n\n");
  Log(LOG_INFORMATION, u"on instance of MSSmBios_RawSMBiosTables...\r\n\n");
  const BYTE* structure = FindSmbiosStructure(table, size, 224);
  Log(LOG_INFORMATION, u"SMBIOS Table via WMI query complete...Success.\r\n\n");
  if (structure == nullptr) {
    delete[] table;
    return true;
  }
  TpmRecord r = ReadTpmRecord(structure);
  delete[] table;
  Log(LOG_INFORMATION,
      u"Reading TPM (Trusted Platform Module)state from SMBIOS WMI query..."
      u"\r\n\n");
  Log(LOG_INFORMATION, u"Retrieving SMBIOS table (224)...length of table is [%0X] bytes...\r\n\n",
      r.length);
  bool active = false;
  BYTE option_rom = 0;
  if (r.length < 6) {
    Log(LOG_INFORMATION, u"SMBIOS table (224) is Legacy based...\r\n\n");
    active = r.tpm_status != 0;
    option_rom = r.option_rom;
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (Legacy) TPM Status is [%0X]...\r\n\n",
        r.tpm_status);
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (Legacy) Opt ROM is [%0X]...\r\n\n", option_rom);
    Log(LOG_INFORMATION, active ? u"SMBIOS table (224) - (Legacy) TPM Status is active...\r\n\n"
                                : u"SMBIOS table (224) - (Legacy) TPM Status is NOT active..."
                                  u"\r\n\n");
  } else {
    Log(LOG_INFORMATION, u"SMBIOS table (224) is UEFI based...loading structs...\r\n\n");
    BYTE state = r.tpm_status, type = 0, tcm = 0;
    Log(LOG_INFORMATION, u"btTMState is [0%X]...\r\n\n", state);
    if (state == 1) {
      Log(LOG_INFORMATION, u"btTMState is 0x01...\r\n\n");
      if (r.tcm) {
        Log(LOG_INFORMATION, u"btTMTCMType is 0x01...\r\n\n");
        tcm = 1;
      } else {
        type = r.tpm_type;
      }
      option_rom = r.option_rom;
    }
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TMState is [%0X]...\r\n\n", state);
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TM TPM Type is [%0X]...\r\n\n", type);
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TM TCM Type is [%0X]...\r\n\n", tcm);
    Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) Opt ROM status is [%0X]...\r\n\n",
        option_rom);
    if (state == 1 && (type == 1 || type == 2)) {
      active = true;
      Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TM State is active...\r\n\n");
      Log(LOG_INFORMATION, type == 1 ? u"SMBIOS table (224) - (UEFI) TPM 1.2 is installed\r\n\n"
                                     : u"SMBIOS table (224) - (UEFI) TPM 2.0 is installed\r\n\n");
    } else if (state == 1 && tcm) {
      Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TCM 1.0 is installed\r\n\n");
      Log(LOG_ERROR, u"%s", StubString(IDS_TCM_CAUTION));
    } else {
      Log(LOG_INFORMATION, u"SMBIOS table (224) - (UEFI) TM State is NOT active...\r\n\n");
    }
  }
  Log(LOG_INFORMATION,
      u"TPM State (Trusted Platform Module)Read Complete and Successful..."
      u"\r\n\n");
  const WCHAR* path = stub_.package.GetSoftwareKeyExpectedPath();
  bool system_rom = active && BeginsWith(path, u"firmware:system");
  bool any_rom = option_rom == 1 && BeginsWith(path, u"firmware");
  if (!system_rom && !any_rom) {
    Log(LOG_INFORMATION,
        u"TPM (Trusted Platform Module) is in a CORRECT Setting...Installation "
        u"will Continue...Success\r\n\n");
    return true;
  }
  if (silent && !stub_.options.tpm_bypass) {
    Log(LOG_ERROR, u"%s", StubString(IDS_TPM_CAUTION));
    Log(LOG_ERROR, system_rom ? u"TPM (Trusted Platform Module) issue...TPM needs to be "
                                u"disabled...Installation Halted...FAILURE CODE (0)...\r\n\n"
                              : u"TPM (Trusted Platform Module) Check Completed...TPM Enabled..."
                                u"TPM needs to be disabled...Installation Halted...FAILURE CODE "
                                u"(0)...\r\n\n");
    return false;
  }
  if (!silent) {
    Log(LOG_WARNING, u"%s", StubString(IDS_TPM_CAUTION));
    Message(nullptr, IDS_TPM_CAUTION, MB_OK | MB_ICONWARNING);
  }
  return true;
}
