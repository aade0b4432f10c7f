// Test packages: members written to a host folder and put into a ZIP archive by the zip tool,
// optionally after a program image (offsets adjusted with zip -A, as for the stub's own file).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace stubtest {

struct Member {
  std::string name;
  std::string content;
};

// Makes `archive` (a host path) from the members, in the order given.
void MakeArchive(const std::filesystem::path& archive, const std::vector<Member>& members,
                 const std::string& program_image = "");

std::string LoadFile(const std::filesystem::path& path);
void StoreFile(const std::filesystem::path& path, const std::string& bytes);

// The test data folder made by the scripts beside the tests.
std::filesystem::path TestData();

// A package definition (format 2.0.1.0) with the given file name, install command and
// parameters (none when empty), and extra elements inside the root.
std::string Definition(const std::string& file_name, const std::string& command,
                       const std::string& parameters = "", const std::string& extra = "");

}  // namespace stubtest
