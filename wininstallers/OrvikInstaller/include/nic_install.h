// The steps of the NIC install: the survey of the present adapters, the staging of the driver
// files, the 10 GbE driver update, the result report and the version of a family's installed
// driver.
#pragma once
#include <windows.h>
#include "wide_literal.h"

// What the survey says of the thermal monitor service.
enum OcdSurveyResult {
  OCD_SURVEY_INSTALL = 0,
  OCD_SURVEY_REMOVE = 1,
  OCD_SURVEY_LEAVE = 2,
};

// Counts the present adapters of each family into g_OcdDeviceCounts; OcdSurveyResult.
int Orvik_OCD_Detection();

// Copies the files from the host program's folder into the staging folder; 1 when all were.
int CopyDriversToPnPFolder(const WCHAR* const* files, int count);
// The staging of the install: the service files, and for 10 GbE packages every family's drivers.
int CopyOrvikDriversToPnPFolder();
// The file names of one staging list (for the family code "qzv", "kqx" or "jqz"); 7 names.
int GetStagingList(const WCHAR* code, WCHAR (*names)[MAX_PATH], int capacity);

// Updates the family's present adapters from the staged INF: 0 failed, 1 done, 2 done but a
// reboot is needed. The last error stays that of the update.
int UpdateDriver4OrvikDevice(const WCHAR* family);
// Writes the result lines of a family's installation; a failure by signature puts its text into
// the engine's message.
void ReportFamilyInstallResult(const WCHAR* family, int result, WCHAR* message, DWORD last_error);
// 0 installed older or absent, 1 same, 2 installed newer than the package's driver file.
int GetFamilyVersionStatus(const WCHAR* family);

// Texts handed to the setup engine.
#define NIC_MSG_SIGNATURE WSTR("Install failed due to publisher signature verification failure.\r\n")
#define NIC_MSG_NOT_IN_CATALOG \
  WSTR("A file in the driver package was not signed in the catalog file.\r\n")
