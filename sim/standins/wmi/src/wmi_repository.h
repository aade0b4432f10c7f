// The machine's WMI repository: classes and static instances that MOF compiles stored, kept in
// state/wmi-repository.txt and read afresh under a lock by every process of the machine.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sim/standins/wmi.h"

namespace sim {
namespace wmi {

struct StoredClass {
  std::string name_space;      // normalised ("root\wmi")
  std::string superclass;      // "" for a root class
  bool dynamic = false;        // instances come from a provider
  std::string provider;        // the provider qualifier's name ("" without one)
  ClassDefinition definition;  // properties include the inherited ones; key likewise
};

struct StoredInstance {
  std::string name_space;
  std::string class_name;
  Properties values;
};

struct RepositoryData {
  std::vector<StoredClass> classes;
  std::vector<StoredInstance> instances;
};

// The provider registration classes that every namespace has, and whether a name is one of the
// system's classes ("__" names and WMI's event base class) that MOF classes may derive from.
const std::vector<ClassDefinition>& SystemClasses();
const ClassDefinition* FindSystemClass(const std::string& name);
bool IsSystemClassName(const std::string& name);

// Instances as lines of text ("instance" then one "value" line per property) and back, for the
// service's channels between processes.
std::string EncodeInstances(const std::vector<Properties>& instances);
std::vector<Properties> DecodeInstances(const std::string& text);

RepositoryData ReadRepository(Machine& machine);
// Reads, changes and writes the repository under one exclusive lock.
void UpdateRepository(Machine& machine, const std::function<void(RepositoryData&)>& change);

// Removes a class, the classes derived from it and all their instances; false when the
// repository has no such class.
bool RemoveClass(RepositoryData& data, const std::string& name_space, const std::string& name);

}  // namespace wmi
}  // namespace sim
