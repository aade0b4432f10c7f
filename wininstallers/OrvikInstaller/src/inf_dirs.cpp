// CInf: the destination folders of the file lists and the folders of directory ids.
#include "base_component.h"
#include "inf.h"
#include "wide_literal.h"

namespace {

// Works out where an INF's file lists are to be copied. ReadDestinationDirs turns the
// DestinationDirs lines into folders, using GetDirIdPath for numeric directory ids, and keeps them
// in destination_folders_ as alternating key and folder. GetDestinationDir triggers that reading
// and then searches the pairs.
const DWORD kKeyChars = 512;
const DWORD kTextFieldChars = MAX_PATH;

// The call returns 0 for an unset variable and the needed size for one that does not fit; both
// come back as an empty string.
std::basic_string<WCHAR> Environment(const WCHAR* name) {
  WCHAR value[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n && n < MAX_PATH ? std::basic_string<WCHAR>(value) : std::basic_string<WCHAR>();
}

}  // namespace

// Returns 1 even for an unknown id, so callers must look at the folder, which is then empty. With
// SystemRoot at C:\Windows, id 12 gives C:\Windows\system32\drivers.
int CInf::GetDirIdPath(int dirid, CStr* folder) {
  const std::basic_string<WCHAR> root = Environment(WSTR("SystemRoot"));
  const std::basic_string<WCHAR> all_users = Environment(WSTR("ALLUSERSPROFILE"));
  const std::basic_string<WCHAR> program_files = Environment(WSTR("ProgramFiles"));
  std::basic_string<WCHAR> path;
  switch (dirid) {
    case 10:
      path = root;
      break;
    case 11:
      path = root + WSTR("\\system32");
      break;
    case 12:
      path = root + WSTR("\\system32\\drivers");
      break;
    case 17:
      path = root + WSTR("\\inf");
      break;
    case 18:
      path = root + WSTR("\\help");
      break;
    case 20:
      path = root + WSTR("\\fonts");
      break;
    case 24:
      path = Environment(WSTR("SystemDrive"));
      break;
    case 50:
      path = root + WSTR("\\system");
      break;
    case 16406:
      path = all_users;
      break;
    case 16407:
      path = all_users + WSTR("\\Start Menu\\Programs");
      break;
    case 16408:
      path = all_users + WSTR("\\Start Menu\\Programs\\Startup");
      break;
    case 16409:
      path = all_users + WSTR("\\Desktop");
      break;
    case 16415:
      path = all_users + WSTR("\\Favorites");
      break;
    case 16419:
      path = all_users + WSTR("\\Application Data");
      break;
    case 16422:
      path = program_files;
      break;
    case 16427:
      path = program_files + WSTR("\\Common");
      break;
    default:
      break;
  }
  *folder = CStr(path.c_str());
  return 1;
}

int CInf::ReadDestinationDirs() {
  // The pairs are read once and reused. A reading that found nothing leaves the list empty and is
  // tried again at the next call.
  if (!destination_folders_.empty()) return 1;
  if (!IsOpen()) return 0;
  INFCONTEXT context;
  if (!SetupFindFirstLineW(inf_, WSTR("DestinationDirs"), nullptr, &context)) return 0;
  do {
    WCHAR key[kKeyChars] = {};
    // Field 0 is the key. Here continue goes to the loop's condition, which moves to the next
    // line, so a skipped line does not stall the loop.
    if (!SetupGetStringFieldW(&context, 0, key, kKeyChars, nullptr)) continue;
    CStr folder;
    int contained = 1;
    DWORD fields = SetupGetFieldCount(&context);
    for (DWORD i = 1; i <= fields; ++i) {
      INT dirid = 0;
      CStr part;
      // A field that converts to a number is a directory id; other text is a sub-folder. "12, sub"
      // thus becomes the drivers folder followed by "\sub".
      if (SetupGetIntField(&context, i, &dirid)) {
        GetDirIdPath(dirid, &part);
      } else {
        WCHAR text[kTextFieldChars] = {};
        SetupGetStringFieldW(&context, i, text, kTextFieldChars, nullptr);
        part = text;
        // A sub-folder named by the INF stays below its directory id's folder.
        if (!part.empty() && !IsContainedName(part.c_str())) contained = 0;
      }
      folder = folder.empty() ? part : JoinPath(folder, part);
    }
    // One rejected sub-folder drops the whole line, so no shortened path is stored in its place.
    if (!contained || folder.empty()) continue;
    // Key and folder must be added together, as the searches step by two and expect the folder
    // right after its key.
    destination_folders_.push_back(CStr(key));
    destination_folders_.push_back(folder);
  } while (SetupFindNextLine(&context, &context));
  return destination_folders_.empty() ? 0 : 1;
}

int CInf::GetDestinationDir(const WCHAR* list, CStr* folder) {
  *folder = CStr();
  if (!ReadDestinationDirs()) return 0;
  // Two elements are a single entry, and its folder serves whatever list was asked for, without
  // comparing the key.
  if (destination_folders_.size() == 2) {
    *folder = destination_folders_[1];
    return 1;
  }
  const CStr wanted(list);
  for (size_t i = 0; i + 1 < destination_folders_.size(); i += 2) {
    if (destination_folders_[i] == wanted) {
      *folder = destination_folders_[i + 1];
      return 1;
    }
  }
  // The default is searched only after the whole list, so a list's own entry wins even when
  // DefaultDestDir stands before it.
  for (size_t i = 0; i + 1 < destination_folders_.size(); i += 2) {
    if (destination_folders_[i] == CStr(WSTR("DefaultDestDir"))) {
      *folder = destination_folders_[i + 1];
      return 1;
    }
  }
  return 0;
}
