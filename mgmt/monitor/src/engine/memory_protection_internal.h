// The memory-protection module's steps, shared by its files.
#pragma once
#include <windows.h>

#include "health_engine_state.h"

struct MemoryDimmStatus {
  DWORD present, a, b, c;
  BYTE d, e, f;
};
struct MemoryBoardReply {
  DWORD code;  // status code e
  bool fault, removable;
  bool hasGroup;  // channel mode: the reply's board word is the redundancy group
  DWORD group;
};

// Intrasocket and intersocket mirroring.
inline bool MirroredMode(DWORD mode) {
  return mode == 7 || mode == 23;
}

// Sources: the system ROM's memory services (function 2) or the memory-data channel.
bool MemoryRomCall(BYTE subFunction, BYTE bl, BYTE bh, RomCallRegisters* out);
bool QuerySubsystemStatusSource(HealthEngineState* engine, DWORD* status);
bool QueryBoardSource(HealthEngineState* engine, BYTE board, MemoryBoardReply* reply);
bool QueryDimmSource(HealthEngineState* engine, BYTE board, BYTE module, MemoryDimmStatus* out);

bool ReadConfiguredMode(HealthEngineState* engine);
bool RefreshSubsystemStatus(HealthEngineState* engine);
bool ReadDimmStatus(HealthEngineState* engine, DimmRecord* dimm);
bool ReadBoardStatus(HealthEngineState* engine);
bool AssignRedundancyGroups(HealthEngineState* engine);
void SetBoardRedundancyState(HealthEngineState* engine, DWORD board, DWORD state);
bool RefreshMemoryStatus(HealthEngineState* engine);
void UpdateMemorySizes(HealthEngineState* engine);
// Boards whose present modules report a fault (status A) change their redundancy state.
void MarkFaultyBoards(HealthEngineState* engine);
DimmRecord* FindDimm(HealthEngineState* engine, DWORD board, DWORD module);
// A board number the memory alerts may change: inside first..last and at most 32.
bool BoardInRange(const HealthEngineState* engine, DWORD board);
