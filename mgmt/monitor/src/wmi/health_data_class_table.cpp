// The provider's class table, in creation order: WDRInfo comes first, EVLInfo and the memory
// board and module classes after FanInfo, ResMemInfo before TempSensorInfo, UIDLightInfo last.
#include "health_data_classes.h"

namespace {

const HealthDataFactory kFactories[] = {
    NewWdrInfo,         NewBmcDeviceInfo,   NewBmcLanParametersInfo,
    NewDataStoreStatus, NewDriverVersion,   NewFanInfo,
    NewEvlInfo,         NewMemoryBoardInfo, NewMemoryDimmInfo,
    NewPowerMeterInfo,  NewPowerSupplyInfo, NewResMemInfo,
    NewTempSensorInfo,  NewUidLightInfo,
};

}  // namespace

const HealthDataClassTable kHealthDataClasses = {kFactories,
                                                 sizeof(kFactories) / sizeof(kFactories[0])};
