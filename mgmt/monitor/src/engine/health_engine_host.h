// What the monitor service does to the health engine's state at its init and stop.
#pragma once
#include <windows.h>

struct HealthEngineState;
struct MonitorHostBlock;

extern HealthEngineState g_HealthEngine;

inline constexpr int kEngineMessageQueues = 16;
inline constexpr DWORD kEngineMessageQueueSize = 16648;

// Clears the state and stores the host block in it.
void EngineAttachHost(MonitorHostBlock* host);
// Creates a lock through CreateLock for every empty message-queue lock slot.
void EngineCreateQueueLocks();
// Frees the message queues (FreeMemory, 16648 bytes each) and destroys their locks.
void EngineReleaseQueues();
// Tells the memory-protection module's walk to stop (set with the memory-data thread's stop).
void EngineStopMemoryData();
// Fills the state with 0xFF bytes (the service's last step of stop).
void EngineInvalidate();
