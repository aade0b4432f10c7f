// SIDs, token membership and privileges
#pragma once
#include "winnt.h"
