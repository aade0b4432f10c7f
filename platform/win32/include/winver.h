// version resources
#pragma once
#include "winnt.h"
