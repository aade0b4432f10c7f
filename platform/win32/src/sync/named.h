// Names of events, mutexes and semaphores, known within this process ("Global\" and "Local\"
// prefixes name the same space).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/object.h"

namespace winplat {

// With a name: the existing object of that name (*existed = true) or a new one from `create`,
// registered under the name. Without a name (null or empty): a new object. Answers null with
// ERROR_INVALID_HANDLE when the name belongs to an object of another kind.
// `stale`, when given, tells an object that no longer answers to its name (one of a machine this
// process no longer works on): it counts as gone.
using StaleObject = bool (*)(const Object& object);
std::shared_ptr<Object> CreateOrOpenNamed(const WCHAR* name, const char* kind,
                                          const std::function<std::shared_ptr<Object>()>& create,
                                          bool* existed, StaleObject stale = nullptr);
// The object of that name and kind; null with ERROR_FILE_NOT_FOUND or ERROR_INVALID_HANDLE.
std::shared_ptr<Object> OpenNamed(const WCHAR* name, const char* kind, StaleObject stale = nullptr);

// Turns a created or opened object into a handle with the last error Windows gives.
HANDLE HandleForCreated(std::shared_ptr<Object> object, bool existed);

}  // namespace winplat
