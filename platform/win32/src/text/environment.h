// The process's Windows environment (see processenv.h for where its values come from).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace winplat {

std::optional<std::u16string> GetEnvironmentValue(const std::u16string& name);
// A null value removes the variable.
void SetEnvironmentValue(const std::u16string& name, const std::optional<std::u16string>& value);
// Every variable, in name order without regard to case.
std::vector<std::pair<std::u16string, std::u16string>> EnvironmentVariables();
// %NAME% of defined variables replaced.
std::u16string ExpandEnvironment(const std::u16string& text);
// Children that the machine starts inherit the host environment, which carries the Windows
// values of machine variables set in this process (as SIM_WINENV_<NAME> entries).

}  // namespace winplat
