/* Register requests that a port answers later (after a delay) or never (until
 * cancelled), reads that wait for data or their time-out and writes that wait
 * for room in the transmit buffer (sim_line.c), and waits on the event mask
 * (sim_events.c). They live on one list under SimLock, linked through the IRP's
 * own list entry; whoever clears an IRP's cancel routine first owns it and
 * takes it off the list. A periodic timer's DPC completes the ones that are
 * due: the timer is set once at start and cancelled once at stop, because
 * re-arming it from its own DPC would wait for that DPC to end. */
#include "kelvsim.h"

/* How often due requests are looked for, in milliseconds. */
#define SIM_TICK_MS 2

/* Fields kept in the IRP's DriverContext while it is pending (the driver is
 * 64-bit: a slot holds a time, or the process id with the owner flag). */
#define CTX_PORT 0
#define CTX_DUE_US 1
#define CTX_PROCESS_AND_OWNER 2
#define CTX_SINCE_US 3
#define CTX_OWNER_FLAG ((uint64_t)1 << 32)
_Static_assert(sizeof(ULONG_PTR) == sizeof(uint64_t), "a context slot holds 64 bits");

static LIST_ENTRY PendingList;
static KTIMER TickTimer;
static KDPC TickDpc;
/* 1 while a tick's DPC runs. The platform runs timer DPCs on a thread pool,
 * where a tick can start while the previous one still waits for SimLock;
 * such ticks would pile up as busy-waiting threads and starve the thread
 * that holds the lock, so a tick that finds another one running is skipped
 * (the next one follows SIM_TICK_MS later). */
static volatile LONG TickRunning;

static SimPort* PortOf(PIRP irp) { return (SimPort*)irp->Tail.Overlay.DriverContext[CTX_PORT]; }

static BOOLEAN IsRead(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ; }

static BOOLEAN IsWrite(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_WRITE; }

static BOOLEAN IsWait(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
           stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_WAIT_ON_MASK;
}

static uint64_t ContextOf(PIRP irp, int slot) { return (uint64_t)(ULONG_PTR)irp->Tail.Overlay.DriverContext[slot]; }

static ULONG ProcessOf(PIRP irp) { return (ULONG)ContextOf(irp, CTX_PROCESS_AND_OWNER); }

static BOOLEAN OwnerOf(PIRP irp) { return (ContextOf(irp, CTX_PROCESS_AND_OWNER) & CTX_OWNER_FLAG) != 0; }

uint64_t SimPendingSinceUs(PIRP irp) { return ContextOf(irp, CTX_SINCE_US); }

/* Records a request that ends without being carried out. */
static void RecordUnfinishedLocked(SimPort* port, PIRP irp, NTSTATUS status)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (!SimPortIsLiveLocked(port)) return;
    if (IsRead(irp) || IsWrite(irp)) {
        SimRecordLocked(port, IsRead(irp) ? KELVSIM_RECORD_READ : KELVSIM_RECORD_WRITE, ProcessOf(irp),
                        OwnerOf(irp), 0, status, NULL, 0, NULL, 0);
        return;
    }
    SimRecordLocked(port, KELVSIM_RECORD_CONTROL, ProcessOf(irp), OwnerOf(irp),
                    stack->Parameters.DeviceIoControl.IoControlCode, status,
                    (const UCHAR*)irp->AssociatedIrp.SystemBuffer,
                    stack->Parameters.DeviceIoControl.InputBufferLength, NULL, 0);
}

/* Carries out a due request and records it; the result waits in IoStatus. */
static void CarryOutLocked(SimPort* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    UCHAR input[KELVSIM_RECORD_BYTES];
    ULONG_PTR information = 0;
    NTSTATUS status;
    /* A read's reply overwrites its request in the shared buffer. */
    ULONG kept = inputLength < sizeof input ? inputLength : (ULONG)sizeof input;
    RtlCopyMemory(input, buffer, kept);
    status = SimRegisterRequestLocked(port, code, buffer, &information);
    SimRecordLocked(port, KELVSIM_RECORD_CONTROL, ProcessOf(irp), OwnerOf(irp), code, status, input,
                    inputLength, buffer, (ULONG)information);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
}

static void CompleteAll(PLIST_ENTRY done)
{
    while (!IsListEmpty(done)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(done), IRP, Tail.Overlay.ListEntry);
        SimFinishIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
}

/* The port's oldest pending write: only it takes bytes, so they go out in order. */
static PIRP FirstWriteLocked(const SimPort* port)
{
    PLIST_ENTRY entry;
    for (entry = PendingList.Flink; entry != &PendingList; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (PortOf(irp) == port && IsWrite(irp)) return irp;
    }
    return NULL;
}

/* Whether a pending request other than a wait is to end now. */
static BOOLEAN DueLocked(PIRP irp, uint64_t now)
{
    SimPort* port = PortOf(irp);
    uint64_t due = ContextOf(irp, CTX_DUE_US);
    if (IsRead(irp)) return SimLineReadDueLocked(port, irp, due, now);
    if (IsWrite(irp)) return FirstWriteLocked(port) == irp && SimLineWriteDueLocked(port, irp, due, now);
    return due <= now;
}

/* Ends a due request (other than a wait) and records it; the result waits in IoStatus. */
static void EndDueLocked(PIRP irp)
{
    SimPort* port = PortOf(irp);
    if (IsRead(irp)) {
        SimLineFinishReadLocked(port, irp, ProcessOf(irp), OwnerOf(irp));
    } else if (IsWrite(irp)) {
        SimRecordLocked(port, KELVSIM_RECORD_WRITE, ProcessOf(irp), OwnerOf(irp), 0, irp->IoStatus.Status,
                        NULL, 0, NULL, 0);
    } else {
        CarryOutLocked(port, irp);
    }
}

/* Moves the due requests of one kind (waits or the others) to done. */
static void EndDueOfKindLocked(PLIST_ENTRY done, BOOLEAN waits, uint64_t now)
{
    PLIST_ENTRY entry = PendingList.Flink;
    while (entry != &PendingList) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        BOOLEAN ready;
        entry = entry->Flink;
        if (IsWait(irp) != waits) continue;
        ready = waits ? SimWaitDueLocked(PortOf(irp), irp, now) : DueLocked(irp, now);
        if (ready && IoSetCancelRoutine(irp, NULL) != NULL) {
            RemoveEntryList(&irp->Tail.Overlay.ListEntry);
            if (waits) SimFinishWaitLocked(PortOf(irp), irp, ProcessOf(irp), OwnerOf(irp));
            else EndDueLocked(irp);
            InsertTailList(done, &irp->Tail.Overlay.ListEntry);
        }
    }
}

static VOID NTAPI TickDpcRoutine(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2)
{
    LIST_ENTRY done;
    KIRQL irql;
    uint64_t now;
    UNREFERENCED_PARAMETER(dpc);
    UNREFERENCED_PARAMETER(context);
    UNREFERENCED_PARAMETER(argument1);
    UNREFERENCED_PARAMETER(argument2);
    if (InterlockedCompareExchange(&TickRunning, 1, 0) != 0) return;
    InitializeListHead(&done);
    KeAcquireSpinLock(&SimLock, &irql);
    now = SimNowUs();
    /* Reads first: they let in the modem's pieces one at a time, each at its
     * own time; a wait moves its port on to now at once. */
    EndDueOfKindLocked(&done, FALSE, now);
    EndDueOfKindLocked(&done, TRUE, now);
    KeReleaseSpinLock(&SimLock, irql);
    CompleteAll(&done);
    InterlockedExchange(&TickRunning, 0);
}

static VOID NTAPI CancelPending(PDEVICE_OBJECT device, PIRP irp)
{
    KIRQL irql;
    UNREFERENCED_PARAMETER(device);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&SimLock, &irql);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    RecordUnfinishedLocked(PortOf(irp), irp, STATUS_CANCELLED);
    KeReleaseSpinLock(&SimLock, irql);
    /* A write keeps the count of the bytes it got into the transmit buffer. */
    SimFinishIrp(irp, STATUS_CANCELLED, IsWrite(irp) ? irp->IoStatus.Information : 0);
}

void SimPendingStart(void)
{
    LARGE_INTEGER due;
    InitializeListHead(&PendingList);
    KeInitializeTimer(&TickTimer);
    KeInitializeDpc(&TickDpc, TickDpcRoutine, NULL);
    due.QuadPart = -10000LL * SIM_TICK_MS;
    KeSetTimerEx(&TickTimer, due, SIM_TICK_MS, &TickDpc);
}

void SimPendingStop(void)
{
    /* Waits for a running DPC, so SimLock must not be held here. */
    KeCancelTimer(&TickTimer);
}

NTSTATUS SimPendLocked(SimPort* port, PIRP irp, uint64_t dueUs, ULONG processId, BOOLEAN owner)
{
    irp->Tail.Overlay.DriverContext[CTX_PORT] = port;
    irp->Tail.Overlay.DriverContext[CTX_DUE_US] = (PVOID)(ULONG_PTR)dueUs;
    irp->Tail.Overlay.DriverContext[CTX_PROCESS_AND_OWNER] =
        (PVOID)(ULONG_PTR)(processId | (owner ? CTX_OWNER_FLAG : 0));
    irp->Tail.Overlay.DriverContext[CTX_SINCE_US] = (PVOID)(ULONG_PTR)SimNowUs();
    IoSetCancelRoutine(irp, CancelPending);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) return STATUS_CANCELLED;
    IoMarkIrpPending(irp);
    InsertTailList(&PendingList, &irp->Tail.Overlay.ListEntry);
    return STATUS_PENDING;
}

#define SIM_RELEASE_ALL 0
#define SIM_RELEASE_READS 1
#define SIM_RELEASE_WRITES 2

/* Completes the port's pending requests that match (of file when not NULL,
 * of the kind SIM_RELEASE_*) with status; a write keeps the count of the
 * bytes it got into the transmit buffer. */
static void ReleaseMatching(SimPort* port, PFILE_OBJECT file, ULONG kind, NTSTATUS status)
{
    LIST_ENTRY done;
    PLIST_ENTRY entry;
    KIRQL irql;
    InitializeListHead(&done);
    KeAcquireSpinLock(&SimLock, &irql);
    entry = PendingList.Flink;
    while (entry != &PendingList) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        entry = entry->Flink;
        if (PortOf(irp) != port) continue;
        if (file && IoGetCurrentIrpStackLocation(irp)->FileObject != file) continue;
        if (kind == SIM_RELEASE_READS && !IsRead(irp)) continue;
        if (kind == SIM_RELEASE_WRITES && !IsWrite(irp)) continue;
        if (IoSetCancelRoutine(irp, NULL) == NULL) continue; /* its cancel routine owns it */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        RecordUnfinishedLocked(port, irp, status);
        irp->IoStatus.Status = status;
        if (!IsWrite(irp)) irp->IoStatus.Information = 0;
        InsertTailList(&done, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&SimLock, irql);
    CompleteAll(&done);
}

void SimReleasePending(SimPort* port, PFILE_OBJECT file, NTSTATUS status)
{
    ReleaseMatching(port, file, SIM_RELEASE_ALL, status);
}

void SimReleasePendingReads(SimPort* port)
{
    ReleaseMatching(port, NULL, SIM_RELEASE_READS, STATUS_CANCELLED);
}

void SimReleasePendingWrites(SimPort* port)
{
    ReleaseMatching(port, NULL, SIM_RELEASE_WRITES, STATUS_CANCELLED);
}

BOOLEAN SimHasPendingWaitLocked(const SimPort* port)
{
    PLIST_ENTRY entry;
    for (entry = PendingList.Flink; entry != &PendingList; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (PortOf(irp) == port && IsWait(irp)) return TRUE;
    }
    return FALSE;
}

BOOLEAN SimHasPendingWriteLocked(const SimPort* port) { return FirstWriteLocked(port) != NULL; }

ULONG SimPendingWriteBytesLocked(const SimPort* port)
{
    ULONG bytes = 0;
    PLIST_ENTRY entry;
    for (entry = PendingList.Flink; entry != &PendingList; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (PortOf(irp) == port && IsWrite(irp))
            bytes += IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length - (ULONG)irp->IoStatus.Information;
    }
    return bytes;
}

PIRP SimEndPendingWaitLocked(SimPort* port)
{
    PLIST_ENTRY entry;
    for (entry = PendingList.Flink; entry != &PendingList; entry = entry->Flink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (PortOf(irp) != port || !IsWait(irp)) continue;
        if (IoSetCancelRoutine(irp, NULL) == NULL) return NULL; /* its cancel routine owns it */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        SimEndWaitLocked(port, irp, ProcessOf(irp), OwnerOf(irp));
        return irp;
    }
    return NULL;
}
