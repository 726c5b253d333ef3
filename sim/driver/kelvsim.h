/* Inner interfaces of the simulated USB UART driver. One spin lock (SimLock)
 * guards every port's state, the port table and the list of pending
 * requests; the functions marked "Locked" expect it to be held. Requests are
 * completed only by SimFinishIrp, never while the lock is held. */
#ifndef KELVRANE_SIM_DRIVER_KELVSIM_H
#define KELVRANE_SIM_DRIVER_KELVSIM_H

#include <ntddk.h>
#include <ntddser.h>

#include "sim_protocol.h"

#define SIM_POOL_TAG 0x6d69536b /* 'kSim' */

typedef struct SimPort {
    char name[KELVSIM_NAME_CHARS];
    PDEVICE_OBJECT device;
    WCHAR linkBuffer[KELVSIM_NAME_CHARS + 16];
    UNICODE_STRING linkName;
    BOOLEAN linked; /* \DosDevices\<name> exists */
    KelvsimPortConfig config;
    PFILE_OBJECT owner; /* the file object that opened the port, or NULL */
    ULONG ownerPid;
    KelvsimLineState line;
    USHORT registers[256 * 256]; /* block * 256 + register */
    uint64_t nextSequence;
    uint64_t firstKept; /* records before this one were cleared */
    KelvsimRecord records[KELVSIM_RECORD_CAPACITY];
} SimPort;

/* Device extension of every device: NULL port means the control device. */
typedef struct SimDeviceExtension {
    SimPort* port;
} SimDeviceExtension;

extern KSPIN_LOCK SimLock;

/* The one place where a request is completed. */
void SimFinishIrp(PIRP irp, NTSTATUS status, ULONG_PTR information);

/* Clock of the records, shared with user mode's performance counter. */
uint64_t SimNowUs(void);

/* sim_device_model.c: registers, GPIO, line settings and records. */
uint8_t SimPinsLocked(const SimPort* port);
USHORT SimReadRegisterLocked(const SimPort* port, UCHAR block, UCHAR reg);
BOOLEAN SimIsRegisterCode(ULONG code);
NTSTATUS SimCheckRegisterRequest(ULONG code, ULONG inputLength, ULONG outputLength);
/* Carries out a checked register request in place in the buffered data. */
NTSTATUS SimRegisterRequestLocked(SimPort* port, ULONG code, UCHAR* buffer, ULONG_PTR* information);
NTSTATUS SimSerialRequestLocked(SimPort* port, ULONG code, UCHAR* buffer, ULONG inputLength,
                                ULONG outputLength, ULONG_PTR* information);
void SimRecordLocked(SimPort* port, ULONG kind, ULONG processId, BOOLEAN owner, ULONG code,
                     NTSTATUS status, const UCHAR* input, ULONG inputLength, const UCHAR* output,
                     ULONG outputLength);
void SimResetLineLocked(SimPort* port);

/* sim_pending.c: register requests completed later or never. */
void SimPendingStart(void);
void SimPendingStop(void);
/* Queues irp until dueUs (UINT64_MAX: until cancelled). Returns
 * STATUS_PENDING, or STATUS_CANCELLED when the caller already cancelled it
 * (the caller then records and completes it). */
NTSTATUS SimPendLocked(SimPort* port, PIRP irp, uint64_t dueUs, ULONG processId, BOOLEAN owner);
/* Completes every pending request of port (of file, when not NULL) with status. */
void SimReleasePending(SimPort* port, PFILE_OBJECT file, NTSTATUS status);

/* sim_driver.c */
BOOLEAN SimPortIsLiveLocked(const SimPort* port);

#endif
