/*
 * Both functions leave their arguments unread and return a constant result.
 */
#include "zpksetup_engine.h"

namespace zpksetup {

std::u16string PluginNameFromCommandLine(const std::u16string&) {
  return u"";
}

int RunPlugin(const std::u16string&, const std::u16string&) {
  return 0;
}

}  // namespace zpksetup
