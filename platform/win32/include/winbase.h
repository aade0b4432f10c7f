// event log, FormatMessage, and the remaining base calls
#pragma once
#include "winnt.h"
