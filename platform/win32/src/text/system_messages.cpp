// The system's message texts for the Win32 error codes in use (winerror.h) and the common
// HRESULTs; FormatMessage adds the line break that ends each.
#include "text/system_messages.h"

#include <map>

namespace winplat {

namespace {

// Keys come in two forms: a Win32 code as its plain number, and an HRESULT as its full 32-bit
// value. The key type is unsigned, so HRESULTs with the top bit set compare as large positive
// numbers. The order of the entries has no effect on lookup, as the map sorts them (1305 stands
// after 1314). A key must be listed once: a second entry with the same key compiles without an
// error, but the map keeps just one of the two texts.
const std::map<uint32_t, const char*>& Messages() {
  // Built on the first call, and the language makes that first initialization thread-safe. Being
  // local to the function, the table is also ready for a caller that runs during another unit's
  // static initialization. It is const afterwards, so lookups from several threads need no lock.
  // Long texts are split into adjacent literals that the compiler joins, so each piece must carry
  // its own space at the break. Inserts such as %1 in 193 and 317 are stored as they stand;
  // nothing here replaces them.
  static const std::map<uint32_t, const char*> messages = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {4, "The system cannot open the file."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {11, "An attempt was made to load a program with an incorrect format."},
      {12, "The access code is invalid."},
      {13, "The data is invalid."},
      {14, "Not enough memory resources are available to complete this operation."},
      {15, "The system cannot find the drive specified."},
      {18, "There are no more files."},
      {19, "The media is write protected."},
      {21, "The device is not ready."},
      {24, "The program issued a command but the command length is incorrect."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {31, "A device attached to the system is not functioning."},
      {32, "The process cannot access the file because it is being used by another process."},
      {38, "Reached the end of the file."},
      {50, "The request is not supported."},
      {80, "The file exists."},
      {87, "The parameter is incorrect."},
      {109, "The pipe has been ended."},
      {110, "The system cannot open the device or file specified."},
      {111, "The file name is too long."},
      {112, "There is not enough space on the disk."},
      {120, "This function is not supported on this system."},
      {121, "The semaphore timeout period has expired."},
      {122, "The data area passed to a system call is too small."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {124, "The system call level is not correct."},
      {126, "The specified module could not be found."},
      {127, "The specified procedure could not be found."},
      {131, "An attempt was made to move the file pointer before the beginning of the file."},
      {145, "The directory is not empty."},
      {161, "The specified path is invalid."},
      {170, "The requested resource is in use."},
      {183, "Cannot create a file when that file already exists."},
      {193, "%1 is not a valid Win32 application."},
      {203, "The system could not find the environment option that was entered."},
      {206, "The filename or extension is too long."},
      {232, "The pipe is being closed."},
      {234, "More data is available."},
      {258, "The wait operation timed out."},
      {259, "No more data is available."},
      {267, "The directory name is invalid."},
      {288, "Attempt to release mutex not owned by caller."},
      {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
      {317,
       "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {487, "Attempt to access invalid address."},
      {534, "Arithmetic result exceeded 32 bits."},
      {650,
       "The device object parameter is either not a valid device object or is not attached to the "
       "volume "
       "specified by the file name."},
      {996, "Overlapped I/O event is not in a signaled state."},
      {997, "Overlapped I/O operation is in progress."},
      {998, "Invalid access to memory location."},
      {1004, "Invalid flags."},
      {1008, "An attempt was made to reference a token that does not exist."},
      {1011, "The configuration registry key could not be opened."},
      {1012, "The configuration registry key could not be read."},
      {1013, "The configuration registry key could not be written."},
      {1015,
       "The registry is corrupted. The structure of one of the files containing registry data is "
       "corrupted, "
       "or the system's memory image of the file is corrupted, or the file could not be recovered "
       "because the "
       "alternate copy or log was absent or corrupted."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1021, "Cannot create a stable subkey under a volatile parent key."},
      {1051,
       "A stop control has been sent to a service that other running services are dependent on."},
      {1052, "The requested control is not valid for this service."},
      {1053, "The service did not respond to the start or control request in a timely fashion."},
      {1054, "A thread could not be created for the service."},
      {1055, "The service database is locked."},
      {1056, "An instance of the service is already running."},
      {1057,
       "The account name is invalid or does not exist, or the password is invalid for the account "
       "name "
       "specified."},
      {1058,
       "The service cannot be started, either because it is disabled or because it has no enabled "
       "devices "
       "associated with it."},
      {1059, "Circular service dependency was specified."},
      {1060, "The specified service does not exist as an installed service."},
      {1061, "The service cannot accept control messages at this time."},
      {1062, "The service has not been started."},
      {1063, "The service process could not connect to the service controller."},
      {1064, "An exception occurred in the service when handling the control request."},
      {1065, "The database specified does not exist."},
      {1066, "The service has returned a service-specific error code."},
      {1067, "The process terminated unexpectedly."},
      {1068, "The dependency service or group failed to start."},
      {1069, "The service did not start due to a logon failure."},
      {1070, "After starting, the service hung in a start-pending state."},
      {1071, "The specified service database lock is invalid."},
      {1072, "The specified service has been marked for deletion."},
      {1073, "The specified service already exists."},
      {1074, "The system is currently running with the last-known-good configuration."},
      {1075, "The dependency service does not exist or has been marked for deletion."},
      {1076,
       "The current boot has already been accepted for use as the last-known-good control set."},
      {1077, "No attempts to start the service have been made since the last boot."},
      {1078, "The name is already in use as either a service name or a service display name."},
      {1079,
       "The account specified for this service is different from the account specified for other "
       "services "
       "running in the same process."},
      {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
      {1114, "A dynamic link library (DLL) initialization routine failed."},
      {1115, "A system shutdown is in progress."},
      {1167, "The device is not connected."},
      {1168, "Element not found."},
      {1300, "Not all privileges or groups referenced are assigned to the caller."},
      {1313, "A specified privilege does not exist."},
      {1314, "A required privilege is not held by the client."},
      {1305, "The revision level is unknown."},
      {1336, "The access control list (ACL) structure is invalid."},
      {1337, "The security ID structure is invalid."},
      {1338, "The security descriptor structure is invalid."},
      {1346,
       "Either a required impersonation level was not provided, or the provided impersonation "
       "level is "
       "invalid."},
      {1460, "This operation returned because the timeout period expired."},
      {1804, "The specified datatype is invalid."},
      {1812, "The specified image file did not contain a resource section."},
      {1813, "The specified resource type cannot be found in the image file."},
      {1814, "The specified resource name cannot be found in the image file."},
      {1815, "The specified resource language ID cannot be found in the image file."},
      // HRESULTs that are not Win32 errors in disguise
      {0x80004001u, "Not implemented"},
      {0x80004002u, "No such interface supported"},
      {0x80004003u, "Invalid pointer"},
      {0x80004004u, "Operation aborted"},
      {0x80004005u, "Unspecified error"},
      {0x8000FFFFu, "Catastrophic failure"},
  };
  // Handing out a reference avoids copying the map for each lookup, and it stays valid until
  // static objects are destroyed at program exit.
  return messages;
}

}  // namespace

// Looks the id up as given, then, for ids from 0x80070000 to 0x8007FFFF, once more by the low 16
// bits. For 0x80070005 the first search misses, the upper half matches, and the remaining 5 gives
// "Access is denied.", the same text as for a plain 5. The result points to a string literal, so
// the caller must not free or change it, and it stays valid for the whole run.
const char* SystemMessage(uint32_t id) {
  const auto& messages = Messages();
  // The exact id goes first. This is what finds the HRESULTs listed in full, such as 0x80004005:
  // their upper half is 0x8000, so the second search would not be tried for them. It also means
  // that a 0x8007xxxx value added to the table under its full number would win over the text of
  // the Win32 code inside it.
  auto it = messages.find(id);
  // Each entry has a text, so a hit never returns null and callers can take null to mean an
  // unknown id. That holds for id 0 as well, which is a real key with the success message.
  if (it != messages.end()) return it->second;
  // HRESULT_FROM_WIN32 codes read as the Win32 code they carry.
  if ((id & 0xFFFF0000u) == 0x80070000u) {
    // The mask drops the 0x8007 half and leaves the Win32 code: 0x80070490 becomes 0x490, which is
    // 1168, "Element not found." An id of 0x80070000 becomes 0 and so gets the success text.
    it = messages.find(id & 0xFFFF);
    // The carried code can be absent from the table as well: 0x80070007 leaves 7, which has no
    // entry, and the function goes on to return null.
    if (it != messages.end()) return it->second;
  }
  // Reached by plain codes without an entry, such as 7, and by values whose upper half is anything
  // but 0x8007: 0xC0070005 ends here although its low half is a listed code. No last error is set;
  // the caller has to handle the null.
  return nullptr;
}

}  // namespace winplat
