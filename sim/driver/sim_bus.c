/* The bus the simulated ports are plugged into: a root-enumerated device
 * whose children are the ports. Plugging a port in makes a device for it and
 * reports it among the bus's children; the platform then asks for its ids and
 * starts it (sim_port_pnp.c), and programs hear that a serial port arrived.
 * Pulling it out leaves it out of the children; the platform then removes it,
 * surprise removal first, whether or not a handle is open. */
#include "sim_bus.h"

/* How long the platform may take to start or remove a port's device. */
#define SIM_SETTLE_MS 5000
/* Removed port devices that a handle still holds, deleted once it is closed. */
#define SIM_MAX_RETIRED 64

static PDEVICE_OBJECT BusFdo;   /* the bus's own device */
static PDEVICE_OBJECT BusLower; /* the next one down its stack */
static PDEVICE_OBJECT BusPdo;   /* the device the platform made for the bus */
static LONG PlugCount;          /* numbers the port devices */
static PDEVICE_OBJECT Retired[SIM_MAX_RETIRED];

static SimChild* ChildOf(PDEVICE_OBJECT device) { return (SimChild*)device->DeviceExtension; }

NTSTATUS NTAPI SimBusAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT busPdo)
{
    PDEVICE_OBJECT fdo = NULL;
    SimDeviceExtension* extension;
    NTSTATUS status;
    if (BusFdo) return STATUS_DEVICE_ALREADY_ATTACHED; /* one bus */
    status = IoCreateDevice(driver, sizeof(SimDeviceExtension), NULL, FILE_DEVICE_BUS_EXTENDER, 0,
                            FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    extension = (SimDeviceExtension*)fdo->DeviceExtension;
    extension->port = NULL;
    extension->kind = SIM_BUS_DEVICE;
    BusLower = IoAttachDeviceToDeviceStack(fdo, busPdo);
    if (!BusLower) {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    /* The control device opens only once ports can be plugged in. */
    status = SimControlStart(driver);
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(BusLower);
        BusLower = NULL;
        IoDeleteDevice(fdo);
        return status;
    }
    BusPdo = busPdo;
    BusFdo = fdo;
    fdo->Flags &= ~(ULONG)DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

/* Answers which ports are on the bus, each referenced for the platform. */
static NTSTATUS ReportChildren(PIRP irp)
{
    ULONG size = FIELD_OFFSET(DEVICE_RELATIONS, Objects) + KELVSIM_MAX_PORTS * sizeof(PDEVICE_OBJECT);
    PDEVICE_RELATIONS relations = (PDEVICE_RELATIONS)ExAllocatePool(PagedPool, size);
    KIRQL irql;
    ULONG i;
    if (!relations) return STATUS_INSUFFICIENT_RESOURCES;
    relations->Count = 0;
    KeAcquireSpinLock(&SimLock, &irql);
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        SimPort* port = SimPortAtLocked(i);
        if (port && port->device &&
            (port->plug == SIM_PLUG_PLUGGING || port->plug == SIM_PLUG_PLUGGED)) {
            ObReferenceObject(port->device);
            relations->Objects[relations->Count++] = port->device;
        }
    }
    KeReleaseSpinLock(&SimLock, irql);
    irp->IoStatus.Information = (ULONG_PTR)relations;
    return STATUS_SUCCESS;
}

static NTSTATUS BusPnp(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PDEVICE_OBJECT lower = BusLower;
    UCHAR minor = stack->MinorFunction;
    NTSTATUS status;
    if (minor == IRP_MN_QUERY_DEVICE_RELATIONS && stack->Parameters.QueryDeviceRelations.Type == BusRelations) {
        status = ReportChildren(irp);
        if (!NT_SUCCESS(status)) {
            SimFinishIrp(irp, status, 0);
            return status;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    IoSkipCurrentIrpStackLocation(irp);
    status = IoCallDriver(lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        PDEVICE_OBJECT fdo = BusFdo;
        BusFdo = NULL;
        BusPdo = NULL;
        BusLower = NULL;
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
    }
    return status;
}

BOOLEAN SimBusTakes(PDEVICE_OBJECT device, UCHAR majorFunction)
{
    ULONG kind = ((SimDeviceExtension*)device->DeviceExtension)->kind;
    return kind == SIM_BUS_DEVICE ||
           (kind == SIM_PORT_DEVICE && (majorFunction == IRP_MJ_PNP || majorFunction == IRP_MJ_POWER));
}

NTSTATUS SimBusDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    if (((SimDeviceExtension*)device->DeviceExtension)->kind == SIM_PORT_DEVICE) {
        if (stack->MajorFunction == IRP_MJ_PNP) return SimPortPnp(device, irp);
        /* A simulated port is always powered. */
        status = stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER
                     ? STATUS_SUCCESS
                     : irp->IoStatus.Status;
        PoStartNextPowerIrp(irp);
        SimFinishIrp(irp, status, 0);
        return status;
    }
    if (stack->MajorFunction == IRP_MJ_PNP) return BusPnp(irp);
    if (stack->MajorFunction == IRP_MJ_POWER) {
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(BusLower, irp);
    }
    SimFinishIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    return STATUS_INVALID_DEVICE_REQUEST;
}

/* ---- plugging and pulling ---- */

/* Asks the platform to look at the bus's children again and waits (bounded)
 * until it has started or removed port's device; true when port->plug then
 * reads want. The platform may do it all before IoInvalidateDeviceRelations
 * returns or later on a thread of its own. */
static BOOLEAN Settle(SimPort* port, ULONG want)
{
    LARGE_INTEGER timeout;
    BOOLEAN settled;
    KIRQL irql;
    timeout.QuadPart = -10000LL * SIM_SETTLE_MS;
    IoInvalidateDeviceRelations(BusPdo, BusRelations);
    KeWaitForSingleObject(&port->settled, Executive, KernelMode, FALSE, &timeout);
    KeAcquireSpinLock(&SimLock, &irql);
    settled = port->plug == want;
    KeReleaseSpinLock(&SimLock, irql);
    return settled;
}

/* \Device\KelvraneSimPort<number> */
static void NumberedDeviceName(SimChild* child, ULONG number)
{
    static const WCHAR prefix[] = L"\\Device\\KelvraneSimPort";
    WCHAR digits[12];
    ULONG count = 0;
    ULONG length = 0;
    do {
        digits[count++] = (WCHAR)(L'0' + number % 10);
        number /= 10;
    } while (number);
    while (prefix[length]) {
        child->deviceBuffer[length] = prefix[length];
        ++length;
    }
    while (count) child->deviceBuffer[length++] = digits[--count];
    child->deviceBuffer[length] = 0;
    child->deviceName.Buffer = child->deviceBuffer;
    child->deviceName.Length = (USHORT)(length * sizeof(WCHAR));
    child->deviceName.MaximumLength = (USHORT)sizeof child->deviceBuffer;
}

/* The child's IDs, plugged into the hub port its config names, or else the
 * one numbered by its port's slot.
 * A bridge whose serial number another plugged bridge of the same vendor and
 * product already shows gets a made-up instance ID, as Windows gives one. */
static void Identify(SimChild* child, SimPort* port)
{
    ULONG hubPort = 0;
    ULONG i;
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        if (SimPortAtLocked(i) == port) hubPort = i + 1;
    }
    if (port->config.hubPort) hubPort = port->config.hubPort;
    SimMakeIdentity(child, &port->config, hubPort);
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        SimPort* other = SimPortAtLocked(i);
        if (other && other != port && other->device && SimSameIdentity(ChildOf(other->device), child))
            SimMakeUpInstanceId(child, hubPort);
    }
}

NTSTATUS SimBusPlug(SimPort* port)
{
    SimChild scratch;
    PDEVICE_OBJECT device = NULL;
    SimChild* child;
    NTSTATUS status;
    KIRQL irql;
    if (!BusPdo) return STATUS_DEVICE_NOT_READY;
    /* Each plug gets a device of its own, as a device of an earlier plug may
     * live on while a handle holds it. */
    RtlZeroMemory(&scratch, sizeof scratch);
    NumberedDeviceName(&scratch, (ULONG)InterlockedIncrement(&PlugCount));
    status = IoCreateDevice(BusFdo->DriverObject, sizeof(SimChild), &scratch.deviceName,
                            FILE_DEVICE_SERIAL_PORT, 0, TRUE, &device);
    if (!NT_SUCCESS(status)) return status;
    child = ChildOf(device);
    *child = scratch;
    child->deviceName.Buffer = child->deviceBuffer;
    child->base.port = port;
    child->base.kind = SIM_PORT_DEVICE;
    RtlCopyMemory(child->name, port->name, sizeof child->name);
    SimMakeName(&child->linkName, child->linkBuffer, sizeof child->linkBuffer / sizeof child->linkBuffer[0],
                L"\\DosDevices\\", port->name);
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~(ULONG)DO_DEVICE_INITIALIZING;
    KeClearEvent(&port->settled);
    KeAcquireSpinLock(&SimLock, &irql);
    Identify(child, port);
    port->device = device;
    port->plug = SIM_PLUG_PLUGGING;
    KeReleaseSpinLock(&SimLock, irql);
    if (Settle(port, SIM_PLUG_PLUGGED)) return STATUS_SUCCESS;
    SimBusPull(port); /* not started: off the bus again */
    return STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS SimBusPull(SimPort* port)
{
    BOOLEAN onBus;
    KIRQL irql;
    KeClearEvent(&port->settled);
    KeAcquireSpinLock(&SimLock, &irql);
    onBus = port->device != NULL;
    if (onBus) port->plug = SIM_PLUG_PULLING;
    KeReleaseSpinLock(&SimLock, irql);
    if (!onBus) return STATUS_SUCCESS;
    if (!BusPdo) return STATUS_DEVICE_NOT_READY;
    return Settle(port, SIM_PLUG_PULLED) ? STATUS_SUCCESS : STATUS_IO_TIMEOUT;
}

void SimBusPortStarted(PDEVICE_OBJECT device, BOOLEAN started)
{
    SimPort* port = ChildOf(device)->base.port;
    KIRQL irql;
    BOOLEAN current;
    KeAcquireSpinLock(&SimLock, &irql);
    current = port && port->device == device;
    if (current && started && port->plug == SIM_PLUG_PLUGGING) port->plug = SIM_PLUG_PLUGGED;
    KeReleaseSpinLock(&SimLock, irql);
    if (current) KeSetEvent(&port->settled, IO_NO_INCREMENT, FALSE);
}

void SimBusPortRemoved(PDEVICE_OBJECT device)
{
    SimChild* child = ChildOf(device);
    SimPort* port;
    BOOLEAN current;
    BOOLEAN kept = FALSE;
    KIRQL irql;
    ULONG i;
    KeAcquireSpinLock(&SimLock, &irql);
    port = child->base.port;
    current = port && port->device == device;
    if (current) {
        port->device = NULL;
        port->plug = SIM_PLUG_PULLED;
    }
    if (child->handles > 0) {
        /* A handle still holds it: its requests fail until it is closed. */
        for (i = 0; i < SIM_MAX_RETIRED && !kept; ++i) {
            if (!Retired[i]) {
                Retired[i] = device;
                kept = TRUE;
            }
        }
        if (!kept) child->base.port = NULL; /* untracked: left to the platform */
        kept = TRUE;
    }
    KeReleaseSpinLock(&SimLock, irql);
    if (current) KeSetEvent(&port->settled, IO_NO_INCREMENT, FALSE);
    if (!kept) IoDeleteDevice(device);
}

/* ---- handles of port devices ---- */

void SimBusCountHandles(PDEVICE_OBJECT device, UCHAR majorFunction)
{
    SimChild* child = ChildOf(device);
    if (child->base.kind != SIM_PORT_DEVICE) return;
    if (majorFunction == IRP_MJ_CREATE) InterlockedIncrement(&child->handles);
    if (majorFunction == IRP_MJ_CLOSE) InterlockedDecrement(&child->handles);
}

BOOLEAN SimBusIsStale(PDEVICE_OBJECT device, SimPort* port, UCHAR majorFunction)
{
    BOOLEAN stale;
    KIRQL irql;
    if (majorFunction == IRP_MJ_CLOSE) return FALSE;
    KeAcquireSpinLock(&SimLock, &irql);
    /* While pulled out (mode vanish) the port itself answers for its devices. */
    stale = port->device != device && port->config.mode != KELVSIM_MODE_VANISH;
    KeReleaseSpinLock(&SimLock, irql);
    return stale;
}

void SimBusSweep(void)
{
    PDEVICE_OBJECT unused[SIM_MAX_RETIRED];
    ULONG count = 0;
    KIRQL irql;
    ULONG i;
    KeAcquireSpinLock(&SimLock, &irql);
    for (i = 0; i < SIM_MAX_RETIRED; ++i) {
        if (Retired[i] && ChildOf(Retired[i])->handles == 0) {
            unused[count++] = Retired[i];
            Retired[i] = NULL;
        }
    }
    KeReleaseSpinLock(&SimLock, irql);
    for (i = 0; i < count; ++i) IoDeleteDevice(unused[i]);
}

void SimBusForgetPort(SimPort* port)
{
    KIRQL irql;
    ULONG i;
    KeAcquireSpinLock(&SimLock, &irql);
    for (i = 0; i < SIM_MAX_RETIRED; ++i) {
        if (Retired[i] && ChildOf(Retired[i])->base.port == port) ChildOf(Retired[i])->base.port = NULL;
    }
    KeReleaseSpinLock(&SimLock, irql);
}
