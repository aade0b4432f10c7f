// The variadic forms of the runtime's functions hand their arguments to the va_list forms.
// va_start and va_end must stand in the variadic function itself, hence a macro.
#pragma once
#include <cstdarg>

// Returns `call` made with the arguments after `last`, which `call` names `args`.
#define WINPLAT_RETURN_WITH_ARGS(last, call) \
  do {                                       \
    va_list args;                            \
    va_start(args, last);                    \
    int result_ = (call);                    \
    va_end(args);                            \
    return result_;                          \
  } while (0)
