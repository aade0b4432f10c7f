// The MOF compiler: compiles MOF text into the machine's WMI repository (sim/standins/wmi.h).
//
// What it reads: comments; "#pragma namespace("...")" (an existing namespace, "\\.\" prefix
// allowed), "#pragma deleteclass("name", FAIL|NOFAIL)", and the pragmas classflags,
// instanceflags, autorecover and locale (accepted, no effect); qualifier lists (of which "key",
// "dynamic" and "abstract" count; others are accepted); qualifier declarations (skipped); class
// declarations with a superclass, properties of the CIM types, references ("Class ref name"),
// arrays and methods; "instance of Class [as $alias]" with values: texts (adjacent texts
// joined), numbers (decimal, hexadecimal, negative), true, false, null, aliases (the instance's
// relative path) and arrays. Array values are kept for uint8[] alone; real numbers and other
// arrays are accepted and not kept.
//
// A class derives from a class of the repository, one declared before it in the file, or one of
// the system's classes ("__" names, WMIEvent). An instance needs a class with a key, the key's
// value, and only properties of its class with values of their types; it may not be of a dynamic
// class. The whole text is checked before anything is stored: a text with an error changes
// nothing and answers the line and the reason. Stored classes and instances replace those of the
// same name or key.
#pragma once
#include <string>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/standins/wmi.h"

namespace sim {
namespace mof {

struct CompileResult {
  bool ok = false;
  int line = 0;       // of the error
  std::string error;  // why the text was refused
  int classes = 0;    // stored
  int instances = 0;  // stored
};

// `text` is the file's contents as UTF-8; `default_namespace` is where declarations before any
// namespace pragma go ("root\default" when empty).
CompileResult Compile(Machine& machine, const std::string& text,
                      const std::string& default_namespace);

// A WMI data block's class as a driver's MOF describes it: the class (in "root\wmi"), its block's
// GUID (the class's guid qualifier, upper case, without braces) and the properties the block
// holds, in the order of their WmiDataId qualifiers.
struct DataBlockClass {
  wmi::ClassDefinition definition;
  std::string guid;
  wmi::Properties items;
};

// The classes with a guid qualifier that a driver's MOF text declares; nothing is stored. False,
// with the line and the reason in `result`, for a text that would not compile.
bool ReadDataBlockClasses(Machine& machine, const std::string& text,
                          std::vector<DataBlockClass>* classes, CompileResult* result);

// A MOF file's bytes as UTF-8: UTF-16 (with its byte-order mark) converted, a UTF-8 mark dropped.
std::string DecodeMofFile(const std::string& bytes);

}  // namespace mof
}  // namespace sim
