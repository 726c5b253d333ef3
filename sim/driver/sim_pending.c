/* Register requests that a port answers later (after a delay) or never (until
 * cancelled), and reads that wait for data or their time-out (sim_line.c). They live on one list under SimLock, linked through the IRP's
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

static uint64_t ContextOf(PIRP irp, int slot) { return (uint64_t)(ULONG_PTR)irp->Tail.Overlay.DriverContext[slot]; }

static ULONG ProcessOf(PIRP irp) { return (ULONG)ContextOf(irp, CTX_PROCESS_AND_OWNER); }

static BOOLEAN OwnerOf(PIRP irp) { return (ContextOf(irp, CTX_PROCESS_AND_OWNER) & CTX_OWNER_FLAG) != 0; }

uint64_t SimPendingSinceUs(PIRP irp) { return ContextOf(irp, CTX_SINCE_US); }

/* Records a request that ends without being carried out. */
static void RecordUnfinishedLocked(SimPort* port, PIRP irp, NTSTATUS status)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (!SimPortIsLiveLocked(port)) return;
    if (IsRead(irp)) {
        SimRecordLocked(port, KELVSIM_RECORD_READ, ProcessOf(irp), OwnerOf(irp), 0, status, NULL, 0,
                        NULL, 0);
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

static VOID NTAPI TickDpcRoutine(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2)
{
    LIST_ENTRY done;
    PLIST_ENTRY entry;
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
    entry = PendingList.Flink;
    while (entry != &PendingList) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        uint64_t due = ContextOf(irp, CTX_DUE_US);
        BOOLEAN ready = IsRead(irp) ? SimLineReadDueLocked(PortOf(irp), irp, due, now) : due <= now;
        entry = entry->Flink;
        if (ready && IoSetCancelRoutine(irp, NULL) != NULL) {
            RemoveEntryList(&irp->Tail.Overlay.ListEntry);
            if (IsRead(irp)) SimLineFinishReadLocked(PortOf(irp), irp, ProcessOf(irp), OwnerOf(irp));
            else CarryOutLocked(PortOf(irp), irp);
            InsertTailList(&done, &irp->Tail.Overlay.ListEntry);
        }
    }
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
    SimFinishIrp(irp, STATUS_CANCELLED, 0);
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

/* Completes the port's pending requests that match (of file when not NULL,
 * only reads when readsOnly) with status. */
static void ReleaseMatching(SimPort* port, PFILE_OBJECT file, BOOLEAN readsOnly, NTSTATUS status)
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
        if (readsOnly && !IsRead(irp)) continue;
        if (IoSetCancelRoutine(irp, NULL) == NULL) continue; /* its cancel routine owns it */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        RecordUnfinishedLocked(port, irp, status);
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        InsertTailList(&done, &irp->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&SimLock, irql);
    CompleteAll(&done);
}

void SimReleasePending(SimPort* port, PFILE_OBJECT file, NTSTATUS status)
{
    ReleaseMatching(port, file, FALSE, status);
}

void SimReleasePendingReads(SimPort* port)
{
    ReleaseMatching(port, NULL, TRUE, STATUS_CANCELLED);
}
