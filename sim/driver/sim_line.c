/* Reads and writes of a simulated port's line, as a serial driver serves
 * them: writes go to the modem at once, whose answer waits in the receive
 * queue; reads take from that queue as the port's time-outs say, and a read
 * that has to wait pends on the driver's pending list (sim_pending.c) until
 * its data or its time-out comes, or it is cancelled. A pending read follows
 * the time-outs the port has while it waits. */
#include "kelvsim.h"

#define SIM_NO_DUE (~(uint64_t)0)

/* What a read of length bytes waits for under the port's time-outs. */
typedef struct ReadPlan {
    BOOLEAN atOnce;      /* returns what is there, even nothing */
    BOOLEAN anyByte;     /* returns as soon as one byte is there */
    uint64_t totalUs;    /* SIM_NO_DUE: no total time-out */
    uint64_t intervalUs; /* 0: no interval time-out */
} ReadPlan;

static ReadPlan PlanRead(const KelvsimLineState* line, ULONG length)
{
    ReadPlan plan;
    ULONG interval = line->readIntervalTimeout;
    ULONG multiplier = line->readTotalTimeoutMultiplier;
    ULONG constant = line->readTotalTimeoutConstant;
    plan.atOnce = interval == MAXULONG && multiplier == 0 && constant == 0;
    plan.anyByte = interval == MAXULONG && multiplier == MAXULONG && constant != 0 &&
                   constant != MAXULONG;
    if (plan.anyByte) {
        plan.totalUs = (uint64_t)constant * 1000u;
    } else if (multiplier != 0 || constant != 0) {
        plan.totalUs = ((uint64_t)multiplier * length + constant) * 1000u;
    } else {
        plan.totalUs = SIM_NO_DUE;
    }
    plan.intervalUs = interval != 0 && interval != MAXULONG ? (uint64_t)interval * 1000u : 0;
    return plan;
}

static UCHAR* IrpBytes(PIRP irp)
{
    return (UCHAR*)(irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer);
}

static BOOLEAN OwnedBy(const SimPort* port, PIRP irp)
{
    return port->owner != NULL && IoGetCurrentIrpStackLocation(irp)->FileObject == port->owner;
}

void SimLineQueueLocked(SimPort* port, const UCHAR* bytes, ULONG length)
{
    SimLine* wire = &port->wire;
    ULONG i;
    for (i = 0; i < length && wire->rxCount < SIM_RX_BYTES; ++i) {
        wire->rx[(wire->rxHead + wire->rxCount) % SIM_RX_BYTES] = bytes[i];
        ++wire->rxCount;
    }
    wire->lastRxUs = SimNowUs();
}

ULONG SimLineInQueueLocked(const SimPort* port) { return port->wire.rxCount; }

static ULONG TakeLocked(SimPort* port, UCHAR* out, ULONG length)
{
    SimLine* wire = &port->wire;
    ULONG taken = 0;
    while (taken < length && wire->rxCount > 0) {
        out[taken++] = wire->rx[wire->rxHead];
        wire->rxHead = (wire->rxHead + 1) % SIM_RX_BYTES;
        --wire->rxCount;
    }
    return taken;
}

NTSTATUS SimLineFinishReadLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner)
{
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    UCHAR* buffer = IrpBytes(irp);
    ReadPlan plan = PlanRead(&port->line, length);
    ULONG taken = buffer ? TakeLocked(port, buffer, length) : 0;
    /* A read cut short by its time-out says so, as a serial driver's does. */
    BOOLEAN complete = taken == length || plan.atOnce || (plan.anyByte && taken > 0);
    NTSTATUS status = complete ? STATUS_SUCCESS : STATUS_TIMEOUT;
    SimRecordLocked(port, KELVSIM_RECORD_READ, processId, owner, 0, status, NULL, 0, buffer, taken);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = taken;
    return status;
}

BOOLEAN SimLineReadDueLocked(SimPort* port, PIRP irp, uint64_t dueUs, uint64_t nowUs)
{
    const SimLine* wire = &port->wire;
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    ReadPlan plan = PlanRead(&port->line, length);
    if (wire->rxCount >= length || nowUs >= dueUs) return TRUE;
    if (wire->rxCount == 0) return FALSE;
    return plan.anyByte || (plan.intervalUs != 0 && nowUs - wire->lastRxUs >= plan.intervalUs);
}

static NTSTATUS ReadLocked(SimPort* port, PIRP irp, ULONG processId, ULONG_PTR* information)
{
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    BOOLEAN owner = OwnedBy(port, irp);
    ReadPlan plan = PlanRead(&port->line, length);
    uint64_t now = SimNowUs();
    NTSTATUS status;
    if (port->wire.rxCount >= length || plan.atOnce || (plan.anyByte && port->wire.rxCount > 0)) {
        status = SimLineFinishReadLocked(port, irp, processId, owner);
        *information = irp->IoStatus.Information;
        return status;
    }
    status = SimPendLocked(port, irp, plan.totalUs == SIM_NO_DUE ? SIM_NO_DUE : now + plan.totalUs,
                           processId, owner);
    if (status == STATUS_CANCELLED)
        SimRecordLocked(port, KELVSIM_RECORD_READ, processId, owner, 0, status, NULL, 0, NULL, 0);
    return status;
}

NTSTATUS SimLineRequestLocked(SimPort* port, PIRP irp, ULONG processId, NTSTATUS refusal,
                              ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    BOOLEAN owner = OwnedBy(port, irp);
    *information = 0;
    if (stack->MajorFunction == IRP_MJ_WRITE) {
        ULONG length = stack->Parameters.Write.Length;
        const UCHAR* bytes = IrpBytes(irp);
        if (!bytes) length = 0;
        SimRecordLocked(port, KELVSIM_RECORD_WRITE, processId, owner, 0, refusal, bytes, length, NULL, 0);
        if (!NT_SUCCESS(refusal)) return refusal;
        SimModemReceiveLocked(port, bytes, length, processId);
        *information = length;
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(refusal)) {
        SimRecordLocked(port, KELVSIM_RECORD_READ, processId, owner, 0, refusal, NULL, 0, NULL, 0);
        return refusal;
    }
    return ReadLocked(port, irp, processId, information);
}

NTSTATUS SimLinePurgeLocked(SimPort* port, const UCHAR* buffer, ULONG inputLength)
{
    const ULONG known = SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR |
                        SERIAL_PURGE_RXCLEAR;
    ULONG mask;
    if (inputLength < sizeof mask) return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(&mask, buffer, sizeof mask);
    if (mask == 0 || (mask & ~known) != 0) return STATUS_INVALID_PARAMETER;
    /* Writes never wait, so only the receive side has anything to drop;
     * pending reads are ended once the lock is released. */
    if (mask & SERIAL_PURGE_RXCLEAR) {
        port->wire.rxHead = 0;
        port->wire.rxCount = 0;
    }
    return STATUS_SUCCESS;
}
