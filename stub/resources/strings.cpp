// The package stub's string table (English) and version.
#include <windows.h>
#include <winplat/resources.h>
#include <winver.h>

// Holds the texts that the stub looks up by number, so a number must keep its meaning when the
// wording changes. An ampersand marks the access key, as in 200. Texts 201 and 202 end in a space
// to set off what follows them. Two entries are format strings whose placeholders must match the
// arguments in type and order: 1003 takes three %lu, for the bytes required, the bytes available
// and the bytes to make available, and 1004 takes one %s for the installation program.
WINPLAT_STRING_TABLE(
    zpkstub_strings, {1, u"Kvte Package Setup"}, {200, u"&View Contents..."}, {201, u"Version: "},
    {202, u"Last Configured: "}, {300, u"Select a folder to hold the extracted package contents."},
    {301,
     u"Kvte Setup is ready to install the contents of this package.  Press 'Install' to run "
     u"the installation program or press 'Extract...' to only extract the files."},
    {302,
     u"Kvte Setup is ready to install the contents of this package.  Press 'Install' to run "
     u"the installation program or press 'Close' to exit."},
    {303,
     u"Press the 'Extract' button to save the package contents in a folder on your "
     u"computer, or choose 'Close' to exit."},
    {701, u"A reboot is required to finish the installation completely."},
    {706, u"Reboot Confirmation"}, {707, u"Do you want to reboot your system now?"},
    {708, u"Kvte Setup is initiating a reboot of your system."},
    {709, u"The log could not be opened.  Execution will continue, but will not be logged."},
    {712, u"Disks Found in Drives"},
    {713,
     u"A disk is in a floppy drive or CD-ROM drive.  Please remove any disks in these drives "
     u"before rebooting."},
    {1000, u"A package definition file was not found.  The file is not a valid Package."},
    {1002, u"The package contents may not be extracted to the selected folder."},
    {1003,
     u"Not enough disk space is available to extract the package:\n\n%lu bytes "
     u"required\n\n%lu bytes available\n\nPlease make %lu bytes available and try again."},
    {1004,
     u"Kvte Package Setup was unable to start the installation program - %s.  Installation "
     u"will not continue."},
    {1005,
     u"Kvte Package Setup was unable to extract the package properly.  Installation will "
     u"not continue."},
    {1050,
     u"Kitpak execution not supported at this time in Server Virtualized Guest operating "
     u"systems."},
    {1051,
     u"Windows Management Instrumentation (WMI) is not installed or has been disabled.  "
     u"Please install or enable this service in order to continue installation of this "
     u"component."},
    {2000, u"Date"}, {2001, u"Time"}, {2002, u"Size"}, {2003, u"Filename"}, {3000, u"Arial"},
    {3050,
     u"CAUTION:  A Trusted Platform Module (TPM) has been detected in this system.  "
     u"Without the proper operating system encryption procedures (suspending BitLocker "
     u"before a System ROM or Option ROM flash, or having the recovery key available), "
     u"access to the data on this system will be lost.  Exit this flash unless those "
     u"procedures have been followed."},
    {3051,
     u"CAUTION:  A Trusted Cryptography Module (TCM) is detected in this system.  Updating "
     u"the System ROM or Option Card Firmware may impact measurements stored in the TCM and "
     u"may impact any security functionality enabled on the platform which depends on these "
     u"measurements."});

WINPLAT_VERSION_INFO(zpkstub_version, .file_version = {3, 4, 0, 0}, .product_version = {3, 4, 0, 0},
                     .file_type = VFT_APP,
                     .strings = {{u"CompanyName", u"Vornhal-Teskey"},
                                 {u"FileDescription", u"Kvte Package Setup"},
                                 {u"FileVersion", u"3.4.0.0"},
                                 {u"ProductName", u"Kvte Package Setup"}});
