// environment variables and command line
#pragma once
#include "winnt.h"
