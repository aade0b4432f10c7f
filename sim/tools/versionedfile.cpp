// Writes a file with version information as the simulated server represents one that is not a
// program built here (a driver image, a message library): a stand-in body that names the file,
// then the version record that GetFileVersionInfo reads. Packages carry such files.
//
//   versionedfile OUTPUT VERSION [type=driver|application|library] [KEY=TEXT ...]
//     OUTPUT   the host file to write; its name is the file name the record gives
//     VERSION  the file version, a.b.c.d
//     type     the file type (by default from the extension: .sys driver, .dll library)
//     KEY=TEXT a StringFileInfo text (CompanyName=Orvik, FileDescription=...)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "sim/machine/fileinfo.h"
#include "winplat/strings.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: versionedfile OUTPUT VERSION [type=driver|application|library] "
               "[KEY=TEXT ...]\n");
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    Usage();
    return 2;
  }
  const std::string output = argv[1];
  auto version = sim::ParseFileVersion(argv[2]);
  if (!version) {
    std::fprintf(stderr, "versionedfile: \"%s\" is not a version a.b.c.d\n", argv[2]);
    return 2;
  }
  const std::string name = std::filesystem::path(output).filename().string();
  const std::string lower = winplat::ToLowerAscii(name);
  std::string type = EndsWith(lower, ".sys")   ? "driver"
                     : EndsWith(lower, ".dll") ? "library"
                                               : "application";
  sim::VersionDescription description;
  description.file_version = *version;
  for (int i = 3; i < argc; ++i) {
    std::string argument = argv[i];
    size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      Usage();
      return 2;
    }
    std::string key = argument.substr(0, equals), text = argument.substr(equals + 1);
    if (key == "type")
      type = text;
    else
      description.strings.emplace_back(key, text);
  }
  if (type == "driver") {
    description.file_type = 3, description.file_subtype = 7;
  } else if (type == "library") {
    description.file_type = 2, description.file_subtype = 0;
  } else if (type == "application") {
    description.file_type = 1, description.file_subtype = 0;
  } else {
    std::fprintf(stderr, "versionedfile: unknown type \"%s\"\n", type.c_str());
    return 2;
  }
  try {
    sim::WriteVersionedFile(output, name, description);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "versionedfile: %s\n", e.what());
    return 1;
  }
  return 0;
}
