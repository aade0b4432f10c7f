// mingw-w64's <winddi.h> includes the Direct3D driver interface, which its headers lack and the
// values program does not use.
#pragma once
