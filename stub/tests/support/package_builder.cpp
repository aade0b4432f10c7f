/*
 * Builds test packages in three forms: raw bytes on disk, a ZIP made by the external zip tool, and
 * the XML definition text that a package can carry. MakeArchive writes members through StoreFile,
 * zips them in a scratch folder and reads the result back through LoadFile. Its finished bytes
 * stay in a static map, so a repeated request only writes a file.
 */
#include "package_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <functional>

namespace fs = std::filesystem;

namespace stubtest {

// In one block: packages carry whole programs, which a character at a time reads slowly under
// the sanitizers.
std::string LoadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that can't be opened gives an empty string, the same as an empty file.
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}

void StoreFile(const fs::path& path, const std::string& bytes) {
  // A bare file name has an empty parent, which create_directories would reject.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path TestData() {
  return STUB_TEST_DATA;
}

void MakeArchive(const fs::path& archive, const std::vector<Member>& members,
                 const std::string& program_image) {
  // Packages repeat across the cases of a test: each is zipped once per process.
  static std::map<size_t, std::string> made;
  std::string identity = program_image;
  // The zero bytes keep the boundaries: "ab" with "c" and "a" with "bc" give different identities.
  for (const Member& m : members) identity += '\0' + m.name + '\0' + m.content;
  const size_t key = std::hash<std::string>()(identity);
  if (auto found = made.find(key); found != made.end()) {
    StoreFile(archive, found->second);
    return;
  }
  static int serial = 0;
  fs::path work = fs::temp_directory_path() /
                  ("zip-members-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  // zip adds to an existing package.zip, so leftovers must go first.
  fs::remove_all(work);
  std::string names;
  for (const Member& m : members) {
    StoreFile(work / m.name, m.content);
    names += " '" + m.name + "'";
  }
  // Programs are stored as they are: deflating them costs time and shows nothing more.
  std::string command = "cd '" + work.string() + "' && zip -q -X -n .exe package.zip" + names;
  // A failed ASSERT returns from this function only; the caller runs on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string bytes = program_image + LoadFile(work / "package.zip");
  fs::create_directories(archive.parent_path());
  StoreFile(archive, bytes);
  if (!program_image.empty()) {
    // With a 1000-byte image in front, an entry recorded at offset 0 really starts at 1000; -A
    // rewrites the offsets.
    command = "zip -q -A '" + archive.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Read back after the adjustment, so that cached copies hold the corrected offsets.
  made[key] = LoadFile(archive);
  fs::remove_all(work);
}

std::string Definition(const std::string& file_name, const std::string& command,
                       const std::string& parameters, const std::string& extra) {
  std::string install;
  // Without a command, parameters are dropped too.
  if (!command.empty()) {
    install = "<installation><install><command>" + command + "</command>";
    if (!parameters.empty()) install += "<command_params>" + parameters + "</command_params>";
    install += "</install></installation>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zpk_package version=\"2.0.1.0\">"
         "<filename>" +
         file_name +
         "</filename>"
         "<name><name_xlate lang=\"en\">Network Driver Package</name_xlate></name>"
         "<version value=\"1.2.3.4\"/>"
         "<description><description_xlate lang=\"en\"><![CDATA[Installs the driver.]]>"
         "</description_xlate></description>" +
         install + extra + "</zpk_package>\n";
}

}  // namespace stubtest
