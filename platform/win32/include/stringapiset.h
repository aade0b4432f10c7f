// WideCharToMultiByte and MultiByteToWideChar
#pragma once
#include "winnt.h"
