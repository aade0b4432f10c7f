// modules, GetModuleFileName, LoadLibrary, GetProcAddress
#pragma once
#include "winnt.h"
