// What the library core offers its family modules beside the public adapter functions: the
// operating-system layer through which every hardware access goes (ports, mapped registers,
// DMA memory, delays), process services, the library's spin lock and threads, and the debug
// print. Physical-memory mapping and the DMA copies are the client API's (hwq_library.h).
#pragma once
#include "hwq_library.h"
#include "hwq_types.h"

// The 32-bit category mask that every debug print carries first.
typedef uint32_t HWQ_DEBUG_MASK;

// The library's spin lock: taken by an interlocked compare-exchange of LockWord from 0 to 1.
typedef struct _HWQ_SPIN_LOCK {
  volatile uint32_t LockWord;
  uint8_t Initialized;
  uint8_t Held;
} HWQ_SPIN_LOCK;

extern "C" {

// ---- Hardware access -------------------------------------------------------------------------
bool HwqIsPortAccessSupported(void);
uint8_t HwqReadPort8(uint16_t Port);
uint16_t HwqReadPort16(uint16_t Port);
uint32_t HwqReadPort32(uint16_t Port);
// The driver's result byte.
uint8_t HwqWritePort8(uint16_t Port, uint8_t Value);
uint8_t HwqWritePort16(uint16_t Port, uint16_t Value);
uint8_t HwqWritePort32(uint16_t Port, uint32_t Value);

// Mapped device registers: a null address reads 0 and writes nothing (answering true).
uint8_t HwqReadRegister8(void* Address);
uint16_t HwqReadRegister16(void* Address);
uint32_t HwqReadRegister32(void* Address);
bool HwqWriteRegister8(void* Address, uint8_t Value);
bool HwqWriteRegister16(void* Address, uint16_t Value);
bool HwqWriteRegister32(void* Address, uint32_t Value);

// DMA memory, at most HwqGetMaximumDmaAllocationSize bytes per allocation.
void* HwqAllocateDmaMemory(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress,
                           const char* SourceFile);
void HwqFreeDmaMemory(void* Address, const char* SourceFile, uint32_t Line);
uint64_t HwqGetPhysicalAddress(void* Address);
uint32_t HwqGetMaximumDmaAllocationSize(void);

// Delays, carried out by the kernel driver.
void HwqDelayMicroseconds(uint32_t Microseconds);
void HwqDelayMilliseconds(uint32_t Milliseconds);
// Switches the kernel driver's own debug output on.
void HwqSetDriverDebug(uint8_t Switch);

// ---- Process services ------------------------------------------------------------------------
// Zero-filled; the source file and line serve diagnostics.
void* HwqAllocateMemory(uint32_t Size, const char* SourceFile, uint32_t Line);
void HwqFreeMemory(void* Block, const char* SourceFile, uint32_t Line);
uint64_t HwqGetTimeStamp(void);
uint64_t HwqGetTimeStampsPerMillisecond(void);
// Time-stamp ticks of a 50 us driver delay.
uint64_t HwqCalibrateDelay(void);

// Interlocked operations on 32-bit values; 0 for a null pointer.
int32_t HwqAtomicIncrement(volatile int32_t* Counter);
int32_t HwqAtomicDecrement(volatile int32_t* Counter);
int32_t HwqAtomicCompareExchange(volatile int32_t* Target, int32_t Comparand, int32_t Exchange);

// The library's spin lock; spins with a 1 us driver delay, never sleeps, not reentrant.
void HwqInitializeSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqAcquireSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqReleaseSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqDestroySpinLock(HWQ_SPIN_LOCK* Lock);

// Periodic callback threads: up to 32 at once, each calling its routine every interval.
inline constexpr uint32_t HWQ_CALLBACK_SLOTS = 32;
typedef void (*HWQ_CALLBACK_ROUTINE)(uint64_t Context);
HWQ_STATUS HwqRegisterCallback(HWQ_CALLBACK_ROUTINE Callback, const uint32_t* IntervalMs,
                               uint64_t Context, uint32_t* SlotIndex);
HWQ_STATUS HwqUnregisterCallback(uint32_t SlotIndex);

// Plain threads.
typedef uint32_t (*HWQ_THREAD_ROUTINE)(void* Parameter);
typedef struct _HWQ_THREAD {
  void* Handle;  // null when creation failed
  uint32_t ThreadId;
} HWQ_THREAD;
HWQ_STATUS HwqCreateThread(HWQ_THREAD_ROUTINE StartRoutine, void* Parameter, HWQ_THREAD* Thread);
HWQ_STATUS HwqTerminateThread(HWQ_THREAD* Thread);
bool HwqIsThreadRunning(const HWQ_THREAD* Thread);

uint32_t HwqGetProcessorCount(void);
HWQ_STATUS HwqGetOsType(uint32_t* Code);
HWQ_STATUS HwqOutputDebugString(const char* Text);
void HwqClearScreen(void);
bool HwqRebootSystem(void);
uint64_t HwqGetTotalPhysicalMemory(void);
// The value stored behind the ACPI 2.0 table GUID in low physical memory, 0 when not found.
uint64_t HwqFindAcpi20Table(void);

// ---- Debug print and log ---------------------------------------------------------------------
// A line is printed when its mask shares a bit with the current mask or with the log mask; it
// goes to the debug file when one is open, else to the debugger output, and, while the log is
// enabled, also to "QJSDK.LOG".
uint32_t HwqDebugPrint(HWQ_DEBUG_MASK Mask, const char* Format, ...);
uint32_t HwqDebugPrintError(const char* Format, ...);
void HwqSetDebugMask(uint32_t Mask);
uint32_t HwqGetDebugMask(void);
// A stack of 256 masks: a push beyond it answers HWQ_DEBUG_STACK_FULL.
HWQ_STATUS HwqDebugMaskPush(uint32_t Mask);
uint32_t HwqDebugMaskPop(void);
HWQ_STATUS HwqDebugMaskPushIfSet(uint32_t RequiredBits, uint32_t Mask, uint32_t* Index,
                                 uint8_t Merge);
uint32_t HwqDebugMaskPopTo(uint32_t RequiredBits, uint32_t Index);
void HwqSetLogMask(uint32_t Mask);
HWQ_STATUS HwqOpenLogFile(void);
HWQ_STATUS HwqCloseLogFile(void);
HWQ_STATUS HwqOpenDebugFile(const char* FileName);
HWQ_STATUS HwqCloseDebugFile(void);
bool HwqIsDebugFileOpen(void);

// Small utilities of the debug print's source file.
uint32_t HwqReverseBits(uint32_t Value, uint32_t BitCount);
HWQ_STATUS HwqGenericReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                         uint16_t* Value);
HWQ_STATUS HwqGenericWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                          uint16_t Value);
const char* HwqGetBuildYear(void);
bool HwqIsSameValue64(const uint64_t* First, const uint64_t* Second);

}  // extern "C"
