// Event subscriptions of this process's clients: a sink per subscription, indicated on the WMI
// service's thread for each event of the class.
#pragma once
#include <string>

#include "wbemcli.h"

namespace winplat::com {

// Subscribes the sink (which it holds with a reference until cancelled) to the class's events.
HRESULT Subscribe(const std::string& name_space, const std::string& class_name,
                  IWbemObjectSink* sink);
// Ends every subscription of the sink; false when it has none. The sink gets SetStatus with
// WBEM_E_CALL_CANCELLED.
bool CancelSubscriptions(IWbemObjectSink* sink);

}  // namespace winplat::com
