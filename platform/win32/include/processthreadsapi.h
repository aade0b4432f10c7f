// threads, processes, tokens of processes and threads
#pragma once
#include "winnt.h"
