// The program's string table: the service's display name (101) and description (102).
#include <windows.h>
#include <winplat/resources.h>

// Builds two UTF-16 strings into the program; their ids must stay equal to kDisplayNameResource
// and kDescriptionResource in tmsvc.h. Adjacent literals join without a separator, so the pieces
// carry their own spaces.
WINPLAT_STRING_TABLE(nictherm_strings,
                     {101, u"Orvik\u00AE Ethernet Thermal Sensor Monitor Service"},
                     {102,
                      u"The Orvik\u00AE Ethernet Thermal Sensor Monitor Service actively monitors "
                      u"thermal sensors on affected "
                      u"network devices and reports their status to the system. Stopping this "
                      u"service may negatively affect the "
                      u"performance of the network devices on the system."});
