// Installation by the install file's INF type: LEGACY, PNP and VIRTUAL.
#include "basecomponent.h"

int CBaseComponent::Install(int, void*, WCHAR*, int, const WCHAR*) {
  if (log_ != nullptr)
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, "basecomp.cpp", __LINE__,
                u"Install by INF type is not available.\r\n");
  return 0;
}

int CBaseComponent::InstallLegacy(WCHAR*, const WCHAR*) {
  if (log_ != nullptr)
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, "basecomp.cpp", __LINE__,
                u"LEGACY install is not available.\r\n");
  return 0;
}

int CBaseComponent::InstallPnp(WCHAR*, const WCHAR*) {
  if (log_ != nullptr)
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, "basecomp.cpp", __LINE__,
                u"PNP install is not available.\r\n");
  return 0;
}

int CBaseComponent::InstallVirtual(WCHAR*, const WCHAR*) {
  if (log_ != nullptr)
    log_->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, "basecomp.cpp", __LINE__,
                u"VIRTUAL install is not available.\r\n");
  return 0;
}
