/* The event mask of a simulated port and the wait on it, as a serial driver
 * keeps them: events of the mask that happen are noted in a history; a wait
 * (WaitCommEvent) is answered at once from the history, or pends until an
 * event of the mask happens, its mask is changed (it then ends with 0), or
 * it is cancelled; one wait at a time. The driver's tick (sim_pending.c)
 * looks at pending waits, so an event is reported within a tick. */
#include "kelvsim.h"

/* The events a wait mask may name. */
#define SIM_KNOWN_EVENTS                                                                            \
    (SERIAL_EV_RXCHAR | SERIAL_EV_RXFLAG | SERIAL_EV_TXEMPTY | SERIAL_EV_CTS | SERIAL_EV_DSR |     \
     SERIAL_EV_RLSD | SERIAL_EV_BREAK | SERIAL_EV_ERR | SERIAL_EV_RING | SERIAL_EV_PERR |           \
     SERIAL_EV_RX80FULL | SERIAL_EV_EVENT1 | SERIAL_EV_EVENT2)

void SimNoteEventsLocked(SimPort* port, ULONG events)
{
    port->wire.eventHistory |= events & port->line.waitMask;
}

NTSTATUS SimSetWaitMaskLocked(SimPort* port, const UCHAR* buffer, ULONG inputLength)
{
    ULONG mask;
    if (inputLength < sizeof mask) return STATUS_BUFFER_TOO_SMALL;
    RtlCopyMemory(&mask, buffer, sizeof mask);
    if (mask & ~(ULONG)SIM_KNOWN_EVENTS) return STATUS_INVALID_PARAMETER;
    /* What happened so far belongs to the old mask. */
    SimModemAdvanceLocked(port, SimNowUs());
    port->line.waitMask = mask;
    port->wire.eventHistory = 0;
    return STATUS_SUCCESS;
}

/* Hands the events noted so far to a wait's buffer and forgets them. */
static ULONG_PTR ReportLocked(SimPort* port, UCHAR* buffer)
{
    ULONG events = port->wire.eventHistory;
    port->wire.eventHistory = 0;
    RtlCopyMemory(buffer, &events, sizeof events);
    return sizeof events;
}

NTSTATUS SimWaitOnMaskLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner,
                             ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    *information = 0;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    /* Nothing to wait for, or a wait already waiting. */
    if (port->line.waitMask == 0 || SimHasPendingWaitLocked(port)) return STATUS_INVALID_PARAMETER;
    SimModemAdvanceLocked(port, SimNowUs());
    if (port->wire.eventHistory != 0) {
        *information = ReportLocked(port, buffer);
        return STATUS_SUCCESS;
    }
    return SimPendLocked(port, irp, ~(uint64_t)0, processId, owner);
}

BOOLEAN SimWaitDueLocked(SimPort* port, PIRP irp, uint64_t nowUs)
{
    UNREFERENCED_PARAMETER(irp);
    SimModemAdvanceLocked(port, nowUs);
    return port->wire.eventHistory != 0;
}

/* Records a wait as it ends, with the events it reports. */
static void RecordWaitLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner)
{
    SimRecordLocked(port, KELVSIM_RECORD_CONTROL, processId, owner, IOCTL_SERIAL_WAIT_ON_MASK,
                    irp->IoStatus.Status, NULL, 0, (const UCHAR*)irp->AssociatedIrp.SystemBuffer,
                    (ULONG)irp->IoStatus.Information);
}

void SimFinishWaitLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = ReportLocked(port, (UCHAR*)irp->AssociatedIrp.SystemBuffer);
    RecordWaitLocked(port, irp, processId, owner);
}

void SimEndWaitLocked(SimPort* port, PIRP irp, ULONG processId, BOOLEAN owner)
{
    ULONG none = 0;
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &none, sizeof none);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = sizeof none;
    RecordWaitLocked(port, irp, processId, owner);
}
