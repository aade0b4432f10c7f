// C runtime calls on UTF-16 text and on the machine's files and environment
#pragma once
#include "winnt.h"
