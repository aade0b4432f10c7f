// How the classes' methods read their input parameters.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <cstdint>

// A number input's value (its low 32 bits): the Get's failure code as it is, and
// WBEM_E_INVALID_PARAMETER for a NULL value or one that is not a number.
HRESULT ReadNumberInput(IWbemClassObject* in, const WCHAR* name, uint32_t* value);
