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

/* Bytes the port's receive queue holds; more are dropped, as by a full UART. */
#define SIM_RX_BYTES 4096
/* Longest command line the modem keeps; the rest of a longer one is dropped. */
#define SIM_COMMAND_CHARS 64
/* Bytes the bridge's transmit buffer holds; a write that does not fit waits
 * for the line to make room. */
#define SIM_TX_BYTES 4096

/* The line behind a port: its receive queue and the modem on it. All zero is
 * a bridge just plugged in: GPIO 2 an input reading high, the modem up. */
typedef struct SimLine {
    UCHAR rx[SIM_RX_BYTES];
    ULONG rxHead;  /* oldest byte */
    ULONG rxCount;
    uint64_t lastRxUs; /* when the newest byte arrived */
    /* What the modem has sent that has not reached the port yet: it comes
     * in pieces when the port's config paces it. */
    UCHAR tx[SIM_RX_BYTES];
    ULONG txHead;
    ULONG txCount;
    uint64_t nextPieceUs; /* when the next piece reaches the port */
    /* What the port has written that has not reached the modem yet: the head
     * byte started out at outStartUs, and outSent bytes have gone since then
     * at the line's speed (one timer per port, not per byte). */
    UCHAR out[SIM_TX_BYTES];
    ULONG outHead;
    ULONG outCount;
    uint64_t outStartUs;
    ULONG outSent;
    /* Events of the wait mask that happened and no wait has reported yet. */
    ULONG eventHistory;
    UCHAR eventChar; /* EV_RXFLAG fires when it is received */
    UCHAR xonChar;
    UCHAR xoffChar;
    UCHAR errorChar;
    UCHAR breakChar;
    ULONG modemState;  /* KELVSIM_MODEM_STATE_*, UP standing for SILENT in mode dead */
    BOOLEAN pinLow;    /* GPIO 2 as the modem last saw it */
    BOOLEAN echoOff;
    uint64_t bootStartUs;
    ULONG ignored; /* command lines a late modem has ignored since its boot */
    ULONG answered; /* command lines a hanging modem has answered since its boot */
    /* The command line after its "AT"; before one is found, only the last
     * character received is kept (an 'A' or 'a' waiting for its 'T'). */
    char command[SIM_COMMAND_CHARS];
    ULONG commandLength;
    BOOLEAN commandStarted;
    char lastChar;
} SimLine;

/* Where a port stands on the bus (sim_bus.c). */
#define SIM_PLUG_PULLED 0   /* off the bus: mode vanish, or never plugged in */
#define SIM_PLUG_PLUGGING 1 /* reported to the bus, not started yet */
#define SIM_PLUG_PLUGGED 2  /* started: PortName, \DosDevices\<name> and interfaces in place */
#define SIM_PLUG_PULLING 3  /* left out of the bus's children, not removed yet */

typedef struct SimPort {
    char name[KELVSIM_NAME_CHARS];
    /* The port's device on the bus now, or NULL while it is pulled out. Each
     * plug makes a new one; an old one lives on while a handle holds it. */
    PDEVICE_OBJECT device;
    ULONG plug;     /* SIM_PLUG_* */
    KEVENT settled; /* set once a plug or a pull has been carried out */
    KelvsimPortConfig config;
    PFILE_OBJECT owner; /* the file object that opened the port, or NULL */
    ULONG ownerPid;
    KelvsimLineState line;
    USHORT registers[256 * 256]; /* block * 256 + register */
    uint32_t chaosDraw; /* mode chaos: the state of its draws */
    uint64_t nextSequence;
    uint64_t firstKept; /* records before this one were cleared */
    KelvsimRecord records[KELVSIM_RECORD_CAPACITY];
    SimLine wire; /* sim_line.c and sim_modem.c */
} SimPort;

#define SIM_CONTROL_DEVICE 0
#define SIM_BUS_DEVICE 1
#define SIM_PORT_DEVICE 2

/* Device extension of every device (a port device's continues in sim_bus.c):
 * NULL port means the control device, the bus, or a port since removed. */
typedef struct SimDeviceExtension {
    SimPort* port;
    ULONG kind; /* SIM_*_DEVICE */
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
/* The settings of a bridge just plugged in (9600 8N1, DTR and RTS on). */
void SimDefaultLineLocked(SimPort* port);
/* An open raises DTR and RTS as the handshake settings say. */
void SimOpenLineLocked(SimPort* port);

/* sim_pending.c: register requests completed later or never, and reads
 * waiting for data. */
void SimPendingStart(void);
void SimPendingStop(void);
/* Queues irp until dueUs (UINT64_MAX: until cancelled). Returns
 * STATUS_PENDING, or STATUS_CANCELLED when the caller already cancelled it
 * (the caller then records and completes it). */
NTSTATUS SimPendLocked(SimPort* port, PIRP irp, uint64_t dueUs, ULONG processId, BOOLEAN owner);
/* When a pending irp was queued (a read's start). */
uint64_t SimPendingSinceUs(PIRP irp);
/* Completes every pending request of port (of file, when not NULL) with status. */
void SimReleasePending(SimPort* port, PFILE_OBJECT file, NTSTATUS status);
/* Completes the port's pending reads as cancelled (a purge that aborts them). */
void SimReleasePendingReads(SimPort* port);
/* Completes the port's pending writes as cancelled (a purge that aborts them). */
void SimReleasePendingWrites(SimPort* port);
/* Whether the port has a pending wait on its event mask, or a write waiting
 * for room in the transmit buffer. */
BOOLEAN SimHasPendingWaitLocked(const SimPort* port);
BOOLEAN SimHasPendingWriteLocked(const SimPort* port);
/* Bytes of the port's pending writes not yet taken into the transmit buffer. */
ULONG SimPendingWriteBytesLocked(const SimPort* port);
/* Takes the port's pending wait off the list and ends it with no events (its
 * mask was changed); returns it for the caller to complete once SimLock is
 * released, or NULL when there is none to end. */
PIRP SimEndPendingWaitLocked(SimPort* port);

/* Records a request without moving the modem on first (sim_modem.c uses it). */
KelvsimRecord* SimAppendRecordLocked(SimPort* port, ULONG kind, ULONG processId, BOOLEAN owner,
                                     ULONG code, NTSTATUS status, const UCHAR* input,
                                     ULONG inputLength, const UCHAR* output, ULONG outputLength);

/* sim_modem.c: the modem on the line, held in reset while GPIO 2 is low. */
/* Moves the modem on to nowUs: a boot that has ended is recorded (and its
 * banner sent), and what it sent reaches the port as paced. */
void SimModemAdvanceLocked(SimPort* port, uint64_t nowUs);
/* Only the first half of that: a boot that has ended is recorded and its
 * banner sent, not yet moved into the receive queue. */
void SimModemBootLocked(SimPort* port, uint64_t nowUs);
/* Follows GPIO 2 after a register write. */
void SimModemSeePinsLocked(SimPort* port);
/* Takes bytes that reached it over the line at arrivedUs; its answer is on
 * its way to the receive queue from then. */
void SimModemReceiveLocked(SimPort* port, const UCHAR* bytes, ULONG length, uint64_t arrivedUs);
ULONG SimModemStateLocked(const SimPort* port);
/* The modem sends text of itself now; STATUS_DEVICE_NOT_READY while held. */
NTSTATUS SimModemSayLocked(SimPort* port, const UCHAR* text, ULONG length);

/* sim_events.c: the event mask and the waits on it (WaitCommEvent). */
/* Notes events that happened; those outside the wait mask are forgotten. */
void SimNoteEventsLocked(SimPort* port, ULONG events);
/* SET_WAIT_MASK: the new mask, the history cleared. */
NTSTATUS SimSetWaitMaskLocked(SimPort* port, const UCHAR* buffer, ULONG inputLength);
/* WAIT_ON_MASK: answered at once from the history, refused, or pended. */
NTSTATUS SimWaitOnMaskLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner,
                             ULONG_PTR* information);
/* Whether a pending wait is to end now: an event of its mask happened. */
BOOLEAN SimWaitDueLocked(SimPort* port, PIRP irp, uint64_t nowUs);
/* Ends a due wait with the events that happened; the result waits in
 * IoStatus, and the wait is recorded. */
void SimFinishWaitLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner);
/* Ends a taken wait with no events (its mask was changed), likewise. */
void SimEndWaitLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner);

/* sim_line.c: reads and writes of the line, with the port's time-outs. */
/* Carries out a read or write whose refusal (or STATUS_SUCCESS) is given;
 * may return STATUS_PENDING for a read that waits for data. */
NTSTATUS SimLineRequestLocked(SimPort* port, PIRP irp, ULONG processId, NTSTATUS refusal,
                              ULONG_PTR* information);
/* Whether a pending read is to end now (data enough, or a time-out). */
BOOLEAN SimLineReadDueLocked(SimPort* port, PIRP irp, uint64_t dueUs, uint64_t nowUs);
/* Ends a read: copies what it may take and records it; the result waits in
 * IoStatus (STATUS_TIMEOUT: cut short by its time-out) and is returned. */
NTSTATUS SimLineFinishReadLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner);
/* The modem sent bytes at sentUs; they reach the receive queue as paced. */
void SimLineSendLocked(SimPort* port, const UCHAR* bytes, ULONG length, uint64_t sentUs);
/* Moves the pieces whose time has come into the receive queue. */
void SimLineAdvanceLocked(SimPort* port, uint64_t nowUs);
/* Bytes received and not yet read, as of now. */
ULONG SimLineInQueueLocked(SimPort* port);
/* Bytes written and not yet sent, as of now. */
ULONG SimLineOutQueueLocked(SimPort* port);
/* Moves what the port has sent by nowUs on to the modem. */
void SimLineTransmitLocked(SimPort* port, uint64_t nowUs);
/* The line's speed changes: what is on its way is sent at the new one. */
void SimLineRetimeLocked(SimPort* port);
/* Whether a write waiting for room is to end now (all of it taken, or its
 * time-out); if so, its result waits in IoStatus and its record is made. */
BOOLEAN SimLineWriteDueLocked(SimPort* port, PIRP irp, uint64_t dueUs, uint64_t nowUs);
NTSTATUS SimLinePurgeLocked(SimPort* port, const UCHAR* buffer, ULONG inputLength);

/* sim_driver.c */
BOOLEAN SimPortIsLiveLocked(const SimPort* port);
SimPort* SimPortAtLocked(ULONG slot); /* slot < KELVSIM_MAX_PORTS; NULL when empty */
/* Creates the control device; the bus calls it once it is added. */
NTSTATUS SimControlStart(PDRIVER_OBJECT driver);
/* Fills buffer with prefix followed by the 8-bit name and points text at it. */
void SimMakeName(UNICODE_STRING* text, WCHAR* buffer, ULONG bufferChars, const WCHAR* prefix,
                 const char* name);

/* sim_identity.c: whether a config's serial number is one an instance ID can end in. */
BOOLEAN SimValidSerialNumber(const char* serial);

/* sim_bus.c: the bus the ports are plugged into. Plug and pull return once
 * the platform has started or removed the port's device (bounded). */
NTSTATUS NTAPI SimBusAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT busPdo);
NTSTATUS SimBusPlug(SimPort* port);
NTSTATUS SimBusPull(SimPort* port);
/* Requests the bus answers itself: Plug and Play and power of its devices,
 * and everything sent to the bus device. */
BOOLEAN SimBusTakes(PDEVICE_OBJECT device, UCHAR majorFunction);
NTSTATUS SimBusDispatch(PDEVICE_OBJECT device, PIRP irp);
/* Counts the handles of a port device, which is deleted only without any. */
void SimBusCountHandles(PDEVICE_OBJECT device, UCHAR majorFunction);
/* A device of an earlier plug of port, which still has a handle: every
 * request but the close fails. */
BOOLEAN SimBusIsStale(PDEVICE_OBJECT device, SimPort* port, UCHAR majorFunction);
/* Deletes removed devices whose last handle has gone; forgets a port. */
void SimBusSweep(void);
void SimBusForgetPort(SimPort* port);

#endif
