// What binds the core driver to the framework: the driver's framework globals and the function
// table, both filled by the framework's loader when the driver loads.
#pragma once
#include <ntddk.h>

typedef struct _WDF_DRIVER_GLOBALS* PWDF_DRIVER_GLOBALS;  // the framework's own record
typedef void (*WDFFUNC)(void);

extern PWDF_DRIVER_GLOBALS WdfDriverGlobals;
extern const WDFFUNC* WdfFunctions;
