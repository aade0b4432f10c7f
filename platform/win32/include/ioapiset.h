// DeviceIoControl
#pragma once
#include "winnt.h"
