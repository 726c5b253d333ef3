/* Reads and writes of a simulated port's line, as a serial driver serves
 * them. A write goes into the bridge's transmit buffer and completes at once
 * (a write that does not fit waits for room, up to its write time-out); the
 * buffer goes out at the line's speed (start, data, parity and stop bits per
 * byte) and the modem hears each byte when it has arrived. The modem's answer
 * reaches the receive queue (at once, or in pieces when the port paces it);
 * reads take from that queue as the port's time-outs say (README, "The
 * simulated USB UART"), and a read or write that has to wait pends on the
 * driver's pending list (sim_pending.c) until it can end, its time-out comes,
 * or it is cancelled. */
#include "kelvsim.h"

#define SIM_NO_DUE (~(uint64_t)0)
/* A total time-out longer than this (about 500 years) is none. */
#define SIM_LONGEST_TOTAL_MS ((uint64_t)1 << 44)

static UCHAR* IrpBytes(PIRP irp)
{
    return (UCHAR*)(irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer);
}

static BOOLEAN OwnedBy(const SimPort* port, PIRP irp)
{
    return port->owner != NULL && IoGetCurrentIrpStackLocation(irp)->FileObject == port->owner;
}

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

static void PutLocked(SimPort* port, UCHAR byte)
{
    SimLine* wire = &port->wire;
    ULONG events = SERIAL_EV_RXCHAR;
    /* A full queue drops what comes, as a full UART does. */
    if (wire->rxCount >= SIM_RX_BYTES) return;
    wire->rx[(wire->rxHead + wire->rxCount) % SIM_RX_BYTES] = byte;
    ++wire->rxCount;
    if (byte == wire->eventChar) events |= SERIAL_EV_RXFLAG;
    if (wire->rxCount == SIM_RX_BYTES * 8 / 10) events |= SERIAL_EV_RX80FULL;
    SimNoteEventsLocked(port, events);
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
            PutLocked(port, wire->tx[wire->txHead]);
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

/* ---- the transmit side ---- */

/* Half bit times of one byte on the line: a start bit, the data bits, a
 * parity bit unless there is none, and 1, 1.5 or 2 stop bits. */
static uint64_t HalfBitsPerByte(const KelvsimLineState* line)
{
    uint64_t data = line->dataBits >= 5 && line->dataBits <= 8 ? line->dataBits : 8;
    uint64_t stopHalves = line->stopBits == STOP_BITS_1_5 ? 3 : line->stopBits == STOP_BITS_2 ? 4 : 2;
    return 2 * (1 + data + (line->parity != NO_PARITY ? 1 : 0)) + stopHalves;
}

static uint64_t BaudOf(const KelvsimLineState* line) { return line->baud ? line->baud : 1; }

/* Microseconds count bytes take on the line, rounded up. */
static uint64_t SendingUs(const KelvsimLineState* line, uint64_t count)
{
    uint64_t perSecond = 2 * BaudOf(line);
    return (count * HalfBitsPerByte(line) * 1000000u + perSecond - 1) / perSecond;
}

/* Bytes sent since outStartUs by nowUs, at most all there were. */
static uint64_t SentSinceStart(const SimPort* port, uint64_t nowUs)
{
    const SimLine* wire = &port->wire;
    uint64_t all = (uint64_t)wire->outSent + wire->outCount;
    uint64_t elapsed = nowUs > wire->outStartUs ? nowUs - wire->outStartUs : 0;
    /* Below the time for all of them the product stays far from overflow. */
    if (elapsed >= SendingUs(&port->line, all)) return all;
    return elapsed * 2 * BaudOf(&port->line) / (HalfBitsPerByte(&port->line) * 1000000u);
}

void SimLineTransmitLocked(SimPort* port, uint64_t nowUs)
{
    SimLine* wire = &port->wire;
    uint64_t sent;
    if (wire->outCount == 0) return;
    sent = SentSinceStart(port, nowUs);
    while (wire->outSent < sent) {
        /* Heard in pieces of a record's size, each when its last byte arrived. */
        UCHAR piece[KELVSIM_RECORD_BYTES];
        ULONG length = 0;
        uint64_t arrivedUs;
        KelvsimRecord* record;
        while (length < sizeof piece && wire->outSent + length < sent) {
            piece[length++] = wire->out[wire->outHead];
            wire->outHead = (wire->outHead + 1) % SIM_TX_BYTES;
            --wire->outCount;
        }
        wire->outSent += length;
        arrivedUs = wire->outStartUs + SendingUs(&port->line, wire->outSent);
        record = SimAppendRecordLocked(port, KELVSIM_RECORD_HEARD, port->ownerPid, FALSE, 0, STATUS_SUCCESS,
                                       piece, length, NULL, 0);
        record->timeUs = arrivedUs;
        SimModemReceiveLocked(port, piece, length, arrivedUs);
    }
    if (wire->outCount == 0) {
        wire->outSent = 0;
        SimNoteEventsLocked(port, SERIAL_EV_TXEMPTY);
    }
}

void SimLineRetimeLocked(SimPort* port)
{
    uint64_t now = SimNowUs();
    SimLineTransmitLocked(port, now);
    port->wire.outStartUs = now;
    port->wire.outSent = 0;
}

ULONG SimLineOutQueueLocked(SimPort* port)
{
    SimModemAdvanceLocked(port, SimNowUs());
    return port->wire.outCount + SimPendingWriteBytesLocked(port);
}

/* Takes what fits of a write into the transmit buffer; the bytes taken so
 * far are counted in the request's IoStatus.Information. */
static void TakeWriteLocked(SimPort* port, PIRP irp, uint64_t nowUs)
{
    SimLine* wire = &port->wire;
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    const UCHAR* bytes = IrpBytes(irp);
    ULONG taken = (ULONG)irp->IoStatus.Information;
    if (!bytes) return;
    SimLineTransmitLocked(port, nowUs);
    /* An empty buffer starts sending now. */
    if (wire->outCount == 0) {
        wire->outStartUs = nowUs;
        wire->outSent = 0;
    }
    while (taken < length && wire->outCount < SIM_TX_BYTES) {
        wire->out[(wire->outHead + wire->outCount) % SIM_TX_BYTES] = bytes[taken++];
        ++wire->outCount;
    }
    irp->IoStatus.Information = taken;
}

/* The write time-out: multiplier x length + constant, none when both are 0. */
static uint64_t WriteDueUs(const KelvsimLineState* line, ULONG length, uint64_t nowUs)
{
    uint64_t totalMs = (uint64_t)line->writeTotalTimeoutMultiplier * length + line->writeTotalTimeoutConstant;
    return totalMs == 0 || totalMs > SIM_LONGEST_TOTAL_MS ? SIM_NO_DUE : nowUs + totalMs * 1000u;
}

BOOLEAN SimLineWriteDueLocked(SimPort* port, PIRP irp, uint64_t dueUs, uint64_t nowUs)
{
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    TakeWriteLocked(port, irp, nowUs);
    if (irp->IoStatus.Information < length && nowUs < dueUs) return FALSE;
    irp->IoStatus.Status = irp->IoStatus.Information == length ? STATUS_SUCCESS : STATUS_TIMEOUT;
    return TRUE;
}

/* Records a write as it is taken: done, or waiting for room (STATUS_PENDING). */
static NTSTATUS WriteLocked(SimPort* port, PIRP irp, ULONG processId, ULONG_PTR* information)
{
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    const UCHAR* bytes = IrpBytes(irp);
    BOOLEAN owner = OwnedBy(port, irp);
    uint64_t now = SimNowUs();
    NTSTATUS status;
    if (!bytes) length = 0;
    irp->IoStatus.Information = 0;
    /* Bytes go out in the order they were written: behind a waiting write. */
    if (length > 0 && !SimHasPendingWriteLocked(port)) TakeWriteLocked(port, irp, now);
    if (irp->IoStatus.Information == length) {
        SimRecordLocked(port, KELVSIM_RECORD_WRITE, processId, owner, 0, STATUS_SUCCESS, bytes, length, NULL, 0);
        *information = length;
        return STATUS_SUCCESS;
    }
    SimRecordLocked(port, KELVSIM_RECORD_WRITE, processId, owner, 0, STATUS_PENDING, bytes, length, NULL, 0);
    status = SimPendLocked(port, irp, WriteDueUs(&port->line, length, now), processId, owner);
    if (status == STATUS_CANCELLED) {
        *information = irp->IoStatus.Information;
        SimRecordLocked(port, KELVSIM_RECORD_WRITE, processId, owner, 0, status, NULL, 0, NULL, 0);
    }
    return status;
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
    SimLineTransmitLocked(port, nowUs);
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
        if (NT_SUCCESS(refusal)) return WriteLocked(port, irp, processId, information);
        SimRecordLocked(port, KELVSIM_RECORD_WRITE, processId, owner, 0, refusal, bytes, length, NULL, 0);
        return refusal;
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
    /* The receive side drops what has arrived (what the modem still sends
     * comes after), the transmit side what has not gone yet; pending reads
     * and writes are ended once the lock is released. */
    SimModemAdvanceLocked(port, SimNowUs());
    if (mask & SERIAL_PURGE_RXCLEAR) {
        port->wire.rxHead = 0;
        port->wire.rxCount = 0;
    }
    if (mask & SERIAL_PURGE_TXCLEAR) {
        port->wire.outHead = 0;
        port->wire.outCount = 0;
        port->wire.outSent = 0;
    }
    return STATUS_SUCCESS;
}
