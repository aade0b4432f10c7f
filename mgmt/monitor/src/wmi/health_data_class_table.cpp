// The provider's class table, in creation order: WDRInfo comes first, EVLInfo and the memory
// board and module classes after FanInfo, ResMemInfo before TempSensorInfo, UIDLightInfo last.
#include "health_data_classes.h"

namespace {

const HealthDataFactory kFactories[] = {
    NewBmcDeviceInfo, NewBmcLanParametersInfo, NewDataStoreStatus, NewDriverVersion,
    NewFanInfo,       NewPowerMeterInfo,       NewPowerSupplyInfo, NewTempSensorInfo,
};

}  // namespace

const HealthDataClassTable kHealthDataClasses = {kFactories,
                                                 sizeof(kFactories) / sizeof(kFactories[0])};
