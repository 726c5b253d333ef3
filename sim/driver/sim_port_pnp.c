/* Plug and Play of one simulated port's device, a child of the bus: its ids
 * and capabilities, and what starting it sets up and removing it takes down
 * (its PortName, the \DosDevices\<name> link, its serial port interfaces). */
#include "sim_bus.h"

#define SIM_DEVICE_ID_W L"" KELVSIM_DEVICE_ID

/* The serial ports' interface class (which is also the Ports setup class)
 * and the COM ports' one. The first goes on first: the first devices-changed
 * notice goes out before the second is on. */
static const GUID InterfaceClasses[SIM_INTERFACE_COUNT] = {
    {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}},
};

/* wide followed by the 8-bit name and two zeros (a one-entry list, or an
 * empty one), from the pool the platform frees it to. */
static WCHAR* IdString(const WCHAR* wide, const char* name)
{
    ULONG length = 0;
    ULONG i;
    WCHAR* id;
    while (wide[length]) ++length;
    for (i = 0; name[i]; ++i) ++length;
    id = (WCHAR*)ExAllocatePool(PagedPool, (length + 2) * sizeof(WCHAR));
    if (!id) return NULL;
    RtlZeroMemory(id, (length + 2) * sizeof(WCHAR));
    length = 0;
    while (*wide) id[length++] = *wide++;
    while (*name) id[length++] = (WCHAR)(UCHAR)*name++;
    return id;
}

static NTSTATUS QueryId(const SimChild* child, PIRP irp)
{
    WCHAR* id;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID:
    case BusQueryHardwareIDs: id = IdString(SIM_DEVICE_ID_W, ""); break;
    case BusQueryInstanceID: id = IdString(L"", child->name); break;
    case BusQueryCompatibleIDs: id = IdString(L"", ""); break;
    default: return irp->IoStatus.Status; /* not ours to answer */
    }
    if (!id) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = (ULONG_PTR)id;
    return STATUS_SUCCESS;
}

static NTSTATUS QueryCapabilities(PIRP irp)
{
    PDEVICE_CAPABILITIES caps =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    /* Raw: it runs with no function driver and no INF. A unique id keeps the
     * port's name as its instance id. */
    caps->RawDeviceOK = 1;
    caps->UniqueID = 1;
    caps->SurpriseRemovalOK = 1;
    caps->Removable = 1;
    return STATUS_SUCCESS;
}

/* PortName in the device's hardware key, where discovery reads it. */
static NTSTATUS WritePortName(const SimChild* child)
{
    WCHAR pathBuffer[160];
    WCHAR nameBuffer[KELVSIM_NAME_CHARS];
    UNICODE_STRING path;
    UNICODE_STRING portName;
    UNICODE_STRING valueName;
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    NTSTATUS status;
    SimMakeName(&path, pathBuffer, sizeof pathBuffer / sizeof pathBuffer[0],
                L"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" SIM_DEVICE_ID_W L"\\",
                child->name);
    status = RtlAppendUnicodeToString(&path, L"\\Device Parameters");
    if (!NT_SUCCESS(status)) return status;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    status = ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, NULL, REG_OPTION_NON_VOLATILE, NULL);
    if (!NT_SUCCESS(status)) return status;
    SimMakeName(&portName, nameBuffer, sizeof nameBuffer / sizeof nameBuffer[0], L"", child->name);
    RtlInitUnicodeString(&valueName, L"PortName");
    status = ZwSetValueKey(key, &valueName, 0, REG_SZ, portName.Buffer,
                           (ULONG)portName.Length + sizeof(WCHAR));
    ZwClose(key);
    return status;
}

/* Switches the interfaces off and deletes the link; harmless when done before. */
static void TakeDown(SimChild* child)
{
    ULONG i;
    for (i = 0; i < SIM_INTERFACE_COUNT; ++i) {
        if (child->interfaceOn[i]) IoSetDeviceInterfaceState(&child->interfaces[i], FALSE);
        child->interfaceOn[i] = FALSE;
    }
    if (child->linked) IoDeleteSymbolicLink(&child->linkName);
    child->linked = FALSE;
}

static NTSTATUS Start(PDEVICE_OBJECT device, SimChild* child)
{
    NTSTATUS status = WritePortName(child);
    ULONG i;
    if (NT_SUCCESS(status)) {
        status = IoCreateSymbolicLink(&child->linkName, &child->deviceName);
        child->linked = NT_SUCCESS(status);
    }
    for (i = 0; i < SIM_INTERFACE_COUNT && NT_SUCCESS(status); ++i) {
        if (!child->interfaces[i].Buffer)
            status = IoRegisterDeviceInterface(device, &InterfaceClasses[i], NULL, &child->interfaces[i]);
        if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&child->interfaces[i], TRUE);
        child->interfaceOn[i] = NT_SUCCESS(status);
    }
    if (!NT_SUCCESS(status)) TakeDown(child);
    SimBusPortStarted(device, NT_SUCCESS(status));
    return status;
}

NTSTATUS SimPortPnp(PDEVICE_OBJECT device, PIRP irp)
{
    SimChild* child = (SimChild*)device->DeviceExtension;
    NTSTATUS status = irp->IoStatus.Status; /* what is not answered keeps its status */
    ULONG i;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: status = Start(device, child); break;
    case IRP_MN_QUERY_ID: status = QueryId(child, irp); break;
    case IRP_MN_QUERY_CAPABILITIES: status = QueryCapabilities(irp); break;
    case IRP_MN_SURPRISE_REMOVAL:
        TakeDown(child);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_REMOVE_DEVICE:
        TakeDown(child);
        for (i = 0; i < SIM_INTERFACE_COUNT; ++i) RtlFreeUnicodeString(&child->interfaces[i]);
        SimFinishIrp(irp, STATUS_SUCCESS, 0);
        SimBusPortRemoved(device); /* may delete the device */
        return STATUS_SUCCESS;
    default: break;
    }
    SimFinishIrp(irp, status, NT_SUCCESS(status) ? irp->IoStatus.Information : 0);
    return status;
}
