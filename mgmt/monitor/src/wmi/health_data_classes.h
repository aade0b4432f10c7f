// The provider's instance classes: one factory per class and the table the registrar thread
// hands to every provider it creates.
#pragma once
#include "health_wmi_provider.h"

// The controller's identity and the provider's own status.
CHealthData* NewBmcDeviceInfo();
CHealthData* NewBmcLanParametersInfo();
CHealthData* NewDataStoreStatus();
CHealthData* NewDriverVersion();
// Cooling and power.
CHealthData* NewFanInfo();
CHealthData* NewTempSensorInfo();
CHealthData* NewPowerSupplyInfo();
CHealthData* NewPowerMeterInfo();
// The recovery timer, the identification light and the management log.
CHealthData* NewWdrInfo();
CHealthData* NewUidLightInfo();
CHealthData* NewEvlInfo();
// Memory boards, modules and the memory subsystem.
CHealthData* NewMemoryBoardInfo();
CHealthData* NewMemoryDimmInfo();
CHealthData* NewResMemInfo();

// The classes in the order the provider creates and searches them.
extern const HealthDataClassTable kHealthDataClasses;
