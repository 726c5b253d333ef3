/* Reads and writes of a simulated port's line, as a serial driver serves
 * them: writes go to the modem at once, whose answer reaches the receive
 * queue (at once, or in pieces when the port paces it); reads take from that
 * queue as the port's time-outs say (README, "The simulated USB UART"), and
 * a read that has to wait pends on the driver's pending list (sim_pending.c)
 * until its data or its time-out comes, or it is cancelled. */
#include "kelvsim.h"

#define SIM_NO_DUE (~(uint64_t)0)
/* A total time-out longer than this (about 500 years) is none. */
#define SIM_LONGEST_TOTAL_MS ((uint64_t)1 << 44)

/* What a read of length bytes waits for under the port's time-outs. */
typedef struct ReadPlan {
    BOOLEAN atOnce;      /* returns what is there, even nothing */
    BOOLEAN anyByte;     /* returns as soon as it has a byte */
    uint64_t totalUs;    /* SIM_NO_DUE: no total time-out */
    uint64_t intervalUs; /* 0: no interval time-out */
} ReadPlan;

/* The COMMTIMEOUTS rules: a total time-out of multiplier x length + constant
 * from the read's start; an interval time-out between bytes once the read
 * has one; an interval of MAXDWORD returns as soon as the read has a byte,
 * at once with no totals (even with nothing), and with a multiplier of
 * MAXDWORD waits for the first byte at most the constant. */
static ReadPlan PlanRead(const KelvsimLineState* line, ULONG length)
{
    ReadPlan plan;
    ULONG interval = line->readIntervalTimeout;
    ULONG multiplier = line->readTotalTimeoutMultiplier;
    ULONG constant = line->readTotalTimeoutConstant;
    uint64_t totalMs = (uint64_t)multiplier * length + constant;
    plan.anyByte = interval == MAXULONG;
    plan.atOnce = plan.anyByte && multiplier == 0 && constant == 0;
    if (plan.anyByte && multiplier == MAXULONG && constant != 0 && constant != MAXULONG)
        totalMs = constant;
    plan.totalUs = totalMs == 0 || totalMs > SIM_LONGEST_TOTAL_MS ? SIM_NO_DUE : totalMs * 1000u;
    plan.intervalUs = interval != 0 && interval != MAXULONG ? (uint64_t)interval * 1000u : 0;
    return plan;
}

/* Whether a read that started at startUs ends at nowUs (by its bytes or by
 * a time-out: SimLineFinishReadLocked tells which). */
static BOOLEAN ReadEndsLocked(const SimPort* port, ULONG length, uint64_t startUs, uint64_t dueUs,
                              uint64_t nowUs)
{
    const SimLine* wire = &port->wire;
    ReadPlan plan = PlanRead(&port->line, length);
    /* The interval counts from the newest byte, or from the start for bytes
     * that were already waiting. */
    uint64_t since = wire->lastRxUs > startUs ? wire->lastRxUs : startUs;
    if (wire->rxCount >= length || plan.atOnce || (plan.anyByte && wire->rxCount > 0)) return TRUE;
    if (plan.intervalUs != 0 && wire->rxCount > 0 && nowUs >= since + plan.intervalUs) return TRUE;
    return nowUs >= dueUs;
}

static void PutLocked(SimLine* wire, UCHAR byte)
{
    /* A full queue drops what comes, as a full UART does. */
    if (wire->rxCount >= SIM_RX_BYTES) return;
    wire->rx[(wire->rxHead + wire->rxCount) % SIM_RX_BYTES] = byte;
    ++wire->rxCount;
}

/* Whether a piece of what the modem sent has reached the port by nowUs;
 * unpaced, all of it has (also what was on its way when the pace stopped). */
static BOOLEAN PieceDueLocked(const SimPort* port, uint64_t nowUs)
{
    const SimLine* wire = &port->wire;
    return wire->txCount > 0 && (port->config.paceBytes == 0 || wire->nextPieceUs <= nowUs);
}

void SimLineAdvanceLocked(SimPort* port, uint64_t nowUs)
{
    SimLine* wire = &port->wire;
    while (PieceDueLocked(port, nowUs)) {
        ULONG piece = port->config.paceBytes;
        ULONG i;
        if (piece == 0 || piece > wire->txCount) piece = wire->txCount;
        for (i = 0; i < piece; ++i) {
            PutLocked(wire, wire->tx[wire->txHead]);
            wire->txHead = (wire->txHead + 1) % SIM_RX_BYTES;
            --wire->txCount;
        }
        wire->lastRxUs = wire->nextPieceUs < nowUs ? wire->nextPieceUs : nowUs;
        wire->nextPieceUs += (uint64_t)port->config.paceMs * 1000u;
    }
}

void SimLineSendLocked(SimPort* port, const UCHAR* bytes, ULONG length, uint64_t sentUs)
{
    SimLine* wire = &port->wire;
    ULONG i;
    /* The first piece arrives as it is sent, the next ones paceMs apart. */
    if (wire->txCount == 0) wire->nextPieceUs = sentUs;
    for (i = 0; i < length && wire->txCount < SIM_RX_BYTES; ++i) {
        wire->tx[(wire->txHead + wire->txCount) % SIM_RX_BYTES] = bytes[i];
        ++wire->txCount;
    }
}

ULONG SimLineInQueueLocked(SimPort* port)
{
    SimModemAdvanceLocked(port, SimNowUs());
    return port->wire.rxCount;
}

static UCHAR* IrpBytes(PIRP irp)
{
    return (UCHAR*)(irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer);
}

static BOOLEAN OwnedBy(const SimPort* port, PIRP irp)
{
    return port->owner != NULL && IoGetCurrentIrpStackLocation(irp)->FileObject == port->owner;
}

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
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    uint64_t startUs = SimPendingSinceUs(irp);
    SimModemBootLocked(port, nowUs);
    /* The pieces that arrived since the last look are let in one at a time,
     * each at its own time: a read whose time-out ran out before a piece
     * came ends without it, however late this look is. */
    for (;;) {
        BOOLEAN pieceDue = PieceDueLocked(port, nowUs);
        uint64_t at = pieceDue && port->wire.nextPieceUs < nowUs ? port->wire.nextPieceUs : nowUs;
        if (ReadEndsLocked(port, length, startUs, dueUs, at)) return TRUE;
        if (!pieceDue) return FALSE;
        SimLineAdvanceLocked(port, at);
    }
}

static NTSTATUS ReadLocked(SimPort* port, PIRP irp, ULONG processId, ULONG_PTR* information)
{
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    BOOLEAN owner = OwnedBy(port, irp);
    ReadPlan plan = PlanRead(&port->line, length);
    uint64_t now = SimNowUs();
    uint64_t due = plan.totalUs == SIM_NO_DUE ? SIM_NO_DUE : now + plan.totalUs;
    NTSTATUS status;
    SimModemAdvanceLocked(port, now);
    if (ReadEndsLocked(port, length, now, due, now)) {
        status = SimLineFinishReadLocked(port, irp, processId, owner);
        *information = irp->IoStatus.Information;
        return status;
    }
    status = SimPendLocked(port, irp, due, processId, owner);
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
    /* Writes never wait, so only the receive side has anything to drop:
     * what has arrived (what the modem still sends comes after); pending
     * reads are ended once the lock is released. */
    SimModemAdvanceLocked(port, SimNowUs());
    if (mask & SERIAL_PURGE_RXCLEAR) {
        port->wire.rxHead = 0;
        port->wire.rxCount = 0;
    }
    return STATUS_SUCCESS;
}
