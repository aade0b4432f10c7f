// registry
#pragma once
#include "winnt.h"
