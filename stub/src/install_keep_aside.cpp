// Installing into a folder that already holds the user's files: what extraction would replace
// is kept aside and put back, and the clean-up removes only what this run wrote.
#include "install_flow.h"
#include "zip_entry.h"
#include "wide_literal.h"

namespace {

typedef std::basic_string<WCHAR> KeepText;

bool KeepPathExists(const KeepText& path, bool* folder) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (folder != nullptr) *folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace

// Records a file the run may write (relative to the folder, either slash) and every folder
// level above it, or the folder itself, that does not exist yet.
void CInstallFlow::AddTarget(const WCHAR* relative, bool folder) {
  KeepText path = KeepText(folder_) + WSTR("\\") + relative;
  for (WCHAR& c : path)
    if (c == WSTR('/')) c = WSTR('\\');
  while (!path.empty() && path.back() == WSTR('\\')) path.pop_back();
  const size_t base = lstrlenW(folder_);
  for (size_t at = path.find(WSTR('\\'), base + 1);; at = path.find(WSTR('\\'), at + 1)) {
    bool whole = at == KeepText::npos;
    if (whole && !folder) break;
    KeepText level = whole ? path : path.substr(0, at);
    if (!KeepPathExists(level, nullptr)) {
      bool known = false;
      for (const KeepText& made : made_folders_)
        known = known || lstrcmpiW(made.c_str(), level.c_str()) == 0;
      if (!known) made_folders_.push_back(level);
    }
    if (whole) break;
  }
  if (!folder) targets_.push_back(path);
}

bool CInstallFlow::KeepAsideUserFiles() {
  targets_.clear();
  made_folders_.clear();
  kept_.clear();
  aside_[0] = WSTR('\0');
  for (int i = 0; i < stub_.archive.GetCount(); ++i) {
    zpkzip::ZIP_FileEntry* entry = stub_.archive.GetEntry(i);
    WCHAR* name = nullptr;
    if (!zpkzip::SafeMemberPath(entry->GetName(), &name)) continue;  // extraction refuses it
    AddTarget(name, entry->IsFolder());
    delete[] name;
  }
  if (stub_.package.GetConfigurationFileName()[0] != WSTR('\0'))
    AddTarget(stub_.package.GetConfigurationFileName(), false);
  const WCHAR* option = stub_.options.config_file;
  if (option[0] != WSTR('\0')) {
    const WCHAR* name = option;
    for (const WCHAR* p = option; *p; ++p)
      if (*p == WSTR('\\') || *p == WSTR('/')) name = p + 1;
    if (name[0] != WSTR('\0')) AddTarget(name, false);
  }
  if (folder_is_own_) return true;

  for (const KeepText& target : targets_) {
    bool is_folder = false;
    if (!KeepPathExists(target, &is_folder) || is_folder) continue;
    bool already = false;
    for (const auto& kept : kept_)
      already = already || lstrcmpiW(kept.first.c_str(), target.c_str()) == 0;
    if (already) continue;
    if (aside_[0] == WSTR('\0') && !CreateTempExtractionFolder(aside_, MAX_PATH)) {
      aside_[0] = WSTR('\0');
      return GiveUpKeepingAside();
    }
    WCHAR waiting[MAX_PATH + 16];
    wsprintfW(waiting, WSTR("%s\\%u"), aside_, static_cast<unsigned>(kept_.size()));
    if (!MoveFileExW(target.c_str(), waiting, MOVEFILE_COPY_ALLOWED)) return GiveUpKeepingAside();
    kept_.emplace_back(target, KeepText(waiting));
  }
  return true;
}

// Nothing has been written yet: what moved aside comes back, and the clean-up that follows has
// nothing of this run's to remove (every target may still be the user's own file).
bool CInstallFlow::GiveUpKeepingAside() {
  PutBackUserFiles();
  targets_.clear();
  made_folders_.clear();
  return false;
}

// A file that cannot go back stays where it waits, and so does the folder that holds it.
void CInstallFlow::PutBackUserFiles() {
  bool all_back = true;
  for (const auto& kept : kept_) {
    if (MoveFileExW(kept.second.c_str(), kept.first.c_str(),
                    MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
      continue;
    all_back = false;
    Log(LOG_ERROR, WSTR("Unable to restore [%s]; it is kept as [%s].\r\n\n"), kept.first.c_str(),
        kept.second.c_str());
  }
  kept_.clear();
  if (aside_[0] != WSTR('\0') && all_back) RemoveFolderTree(aside_);
  aside_[0] = WSTR('\0');
}
