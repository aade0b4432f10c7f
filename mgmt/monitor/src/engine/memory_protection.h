// The memory-protection module: inventory from SMBIOS, status from the system ROM or the
// memory-data channel, SPD images from the controller, memory alerts and the six queries.
#pragma once
#include <windows.h>

struct HealthEngineState;

void InitMemoryModule(HealthEngineState* engine);
void HandleMemoryEvent(HealthEngineState* engine, const BYTE* alert);
void UpdateSpdByte(HealthEngineState* engine, const BYTE* alert);
bool ReadSpdImage(HealthEngineState* engine, BYTE board, BYTE module, BYTE* image);

// The queries take a zeroed record of the size shown with the input fields set: 0 success.
inline constexpr DWORD kMemoryConfigurationSize = 176, kMemoryStatusSize = 24, kBoardInfoSize = 152,
                       kBoardStatusSize = 60, kDimmInfoSize = 382, kDimmStatusSize = 56;
DWORD QueryMemoryConfiguration(HealthEngineState* engine, BYTE* record);
DWORD QueryMemoryStatus(HealthEngineState* engine, BYTE* record);
DWORD QueryBoardInfo(HealthEngineState* engine, BYTE* record);
DWORD QueryBoardStatus(HealthEngineState* engine, BYTE* record);
DWORD QueryDimmInfo(HealthEngineState* engine, BYTE* record);
DWORD QueryDimmStatus(HealthEngineState* engine, BYTE* record);

// The memory-data thread's end of a pass: every present module's SPD image was read.
void MarkSpdComplete(HealthEngineState* engine);
