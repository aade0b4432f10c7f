// The configuration file's key: a machine setting, by default the package's own key.
#include "des_cipher.h"
#include "package.h"
#include "wide_literal.h"

// Builds the key from the file name first, so a usable result exists on each path, then lets a
// registry value replace it whole.
void PackageConfigurationKey(const char* file_name, BYTE key[8]) {
  BuildDesKey(file_name, key);
  HKEY settings;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Vornhal-Teskey\\Kvte Package Setup"), 0,
                    KEY_QUERY_VALUE, &settings) != ERROR_SUCCESS)
    return;
  BYTE value[8];
  DWORD type = 0, size = sizeof(value);
  // A longer value fails the query; a shorter one fails the size test.
  if (RegQueryValueExW(settings, WSTR("ConfigurationKey"), nullptr, &type, value, &size) ==
          ERROR_SUCCESS &&
      type == REG_BINARY && size == sizeof(value)) {
    for (int i = 0; i < 8; ++i) key[i] = value[i];
  }
  RegCloseKey(settings);
}
