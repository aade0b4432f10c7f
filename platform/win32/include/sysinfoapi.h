// system information, version, tick count, firmware tables, memory status
#pragma once
#include "winnt.h"
