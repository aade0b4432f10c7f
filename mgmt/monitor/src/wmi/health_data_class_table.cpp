// The provider's class table, in creation order.
#include "health_data_classes.h"

namespace {

const HealthDataFactory kFactories[] = {
    NewBmcDeviceInfo, NewBmcLanParametersInfo, NewDataStoreStatus,  NewDriverVersion,
    NewFanInfo,       NewPowerMeterInfo,       NewPowerSupplyInfo, NewTempSensorInfo,
};

}  // namespace

const HealthDataClassTable kHealthDataClasses = {kFactories,
                                                 sizeof(kFactories) / sizeof(kFactories[0])};
