// files and directories
#pragma once
#include "winnt.h"
