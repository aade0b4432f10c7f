// performance counter
#pragma once
#include "winnt.h"
