// The TPM check: a firmware package must not run over an active TPM unchecked.
#include "install_flow.h"
#include "stub_strings.h"
#include "support.h"
#include "wide_literal.h"

namespace {

// The match has to be at position 0; the prefix found further along does not count. A null text,
// as from a package without an expected path, gives false, so such a package is never held back by
// the TPM rules.
bool BeginsWith(const WCHAR* text, const WCHAR* prefix) {
  return text != nullptr && FindStringNoCase(text, prefix) == 0;
}

}  // namespace

// Returns true when the installation may go on. It first works out two facts from the SMBIOS
// record, active and option_rom, and then weighs them against the kind of firmware named by the
// package's software key path. Install calls it before creating any folder, so a false result
// leaves nothing to undo.
bool CInstallFlow::CheckTpm(bool silent) {
  DWORD size = 0;
  BYTE* table = ReadRawSmbiosTable(&size);
  Log(LOG_INFORMATION,
      WSTR("Retrieving SMBIOS table (offset 0x0E[224] For TPM (Trusted Platform ")
      WSTR("Module)state Verification...\r\n\n"));
  Log(LOG_INFORMATION,
      WSTR("SMBIOS table (offset 0x0E[224] For TPM (Trusted Platform Module) is ")
      WSTR("obtained via WMI query...\r\n\n"));
  Log(LOG_INFORMATION, WSTR("on instance of MSSmBios_RawSMBiosTables...\r\n\n"));
  // SMBIOS leaves types 128 to 255 to the manufacturers, so many machines have no type 224
  // structure. Its absence is no error: the check passes.
  const BYTE* structure = FindSmbiosStructure(table, size, 224);
  Log(LOG_INFORMATION, WSTR("SMBIOS Table via WMI query complete...Success.\r\n\n"));
  if (structure == nullptr) {
    delete[] table;
    return true;
  }
  // The record is returned by value, so the table can be freed at once; structure must not be used
  // after that.
  TpmRecord r = ReadTpmRecord(structure);
  delete[] table;
  Log(LOG_INFORMATION,
      WSTR("Reading TPM (Trusted Platform Module)state from SMBIOS WMI query...")
      WSTR("\r\n\n"));
  Log(LOG_INFORMATION, WSTR("Retrieving SMBIOS table (224)...length of table is [%0X] bytes...\r\n\n"),
      r.length);
  bool active = false;
  BYTE option_rom = 0;
  // The record's length selects its layout. In the short form any status other than 0 counts as
  // active, and the option ROM byte is taken whatever the status.
  if (r.length < 6) {
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) is Legacy based...\r\n\n"));
    active = r.tpm_status != 0;
    option_rom = r.option_rom;
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (Legacy) TPM Status is [%0X]...\r\n\n"),
        r.tpm_status);
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (Legacy) Opt ROM is [%0X]...\r\n\n"), option_rom);
    Log(LOG_INFORMATION, active ? WSTR("SMBIOS table (224) - (Legacy) TPM Status is active...\r\n\n")
                                : WSTR("SMBIOS table (224) - (Legacy) TPM Status is NOT active...")
                                  WSTR("\r\n\n"));
  } else {
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) is UEFI based...loading structs...\r\n\n"));
    BYTE state = r.tpm_status, type = 0, tcm = 0;
    Log(LOG_INFORMATION, WSTR("btTMState is [0%X]...\r\n\n"), state);
    // Type, TCM flag and option ROM are taken over only for state 1. In any other state they stay
    // 0, and neither rule at the end can apply.
    if (state == 1) {
      Log(LOG_INFORMATION, WSTR("btTMState is 0x01...\r\n\n"));
      if (r.tcm) {
        Log(LOG_INFORMATION, WSTR("btTMTCMType is 0x01...\r\n\n"));
        tcm = 1;
      } else {
        type = r.tpm_type;
      }
      option_rom = r.option_rom;
    }
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TMState is [%0X]...\r\n\n"), state);
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TM TPM Type is [%0X]...\r\n\n"), type);
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TM TCM Type is [%0X]...\r\n\n"), tcm);
    Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) Opt ROM status is [%0X]...\r\n\n"),
        option_rom);
    // With a TCM, type stays 0, so this branch is skipped and active remains false. A state of 1
    // with a type other than 1 or 2 is logged as not active as well.
    if (state == 1 && (type == 1 || type == 2)) {
      active = true;
      Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TM State is active...\r\n\n"));
      Log(LOG_INFORMATION, type == 1 ? WSTR("SMBIOS table (224) - (UEFI) TPM 1.2 is installed\r\n\n")
                                     : WSTR("SMBIOS table (224) - (UEFI) TPM 2.0 is installed\r\n\n"));
    } else if (state == 1 && tcm) {
      Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TCM 1.0 is installed\r\n\n"));
      Log(LOG_ERROR, WSTR("%s"), StubString(IDS_TCM_CAUTION));
    } else {
      Log(LOG_INFORMATION, WSTR("SMBIOS table (224) - (UEFI) TM State is NOT active...\r\n\n"));
    }
  }
  Log(LOG_INFORMATION,
      WSTR("TPM State (Trusted Platform Module)Read Complete and Successful...")
      WSTR("\r\n\n"));
  const WCHAR* path = stub_.package.GetSoftwareKeyExpectedPath();
  // The system rule needs an active TPM; the wider rule needs an option ROM value of exactly 1 and
  // accepts any path beginning with "firmware". With an active TPM and option ROM 0,
  // "firmware:system" is held back but "firmware:dock" is not. Both can be true together, and then
  // system_rom picks the log text.
  bool system_rom = active && BeginsWith(path, WSTR("firmware:system"));
  bool any_rom = option_rom == 1 && BeginsWith(path, WSTR("firmware"));
  if (!system_rom && !any_rom) {
    Log(LOG_INFORMATION,
        WSTR("TPM (Trusted Platform Module) is in a CORRECT Setting...Installation ")
        WSTR("will Continue...Success\r\n\n"));
    return true;
  }
  // Only a silent run without the bypass option is stopped. An interactive run shows the caution
  // with a single OK button and goes on, and a silent run with the bypass goes on without a
  // message.
  if (silent && !stub_.options.tpm_bypass) {
    Log(LOG_ERROR, WSTR("%s"), StubString(IDS_TPM_CAUTION));
    Log(LOG_ERROR, system_rom ? WSTR("TPM (Trusted Platform Module) issue...TPM needs to be ")
                                WSTR("disabled...Installation Halted...FAILURE CODE (0)...\r\n\n")
                              : WSTR("TPM (Trusted Platform Module) Check Completed...TPM Enabled...")
                                WSTR("TPM needs to be disabled...Installation Halted...FAILURE CODE ")
                                WSTR("(0)...\r\n\n"));
    return false;
  }
  if (!silent) {
    Log(LOG_WARNING, WSTR("%s"), StubString(IDS_TPM_CAUTION));
    Message(nullptr, IDS_TPM_CAUTION, MB_OK | MB_ICONWARNING);
  }
  return true;
}
