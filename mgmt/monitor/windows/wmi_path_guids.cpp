// The path parser's class and interface identifiers, which the Windows SDK's import libraries
// define and mingw-w64's wbemuuid does not: the Windows build defines them here.
#include <windows.h>
#include <wmiutils.h>

extern "C" const CLSID CLSID_WbemDefPath = {
    0xCF4CC405, 0xE2C5, 0x4DDD, {0xB3, 0xCE, 0x5E, 0x75, 0x82, 0xD8, 0xC9, 0xFA}};
extern "C" const IID IID_IWbemPath = {
    0x3BC15AF2, 0x736C, 0x477E, {0x9E, 0x51, 0x23, 0x8A, 0xF8, 0x66, 0x7D, 0xCC}};
