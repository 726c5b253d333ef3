/* Plug and Play of one simulated port's device, a child of the bus: its ids
 * (sim_identity.c makes them) and capabilities, and what starting it sets up and removing it takes down
 * (its PortName, the \DosDevices\<name> link, its serial port interfaces). */
#include "sim_bus.h"

/* The serial ports' interface class (which is also the Ports setup class)
 * and the COM ports' one. The first goes on first: the first devices-changed
 * notice goes out before the second is on. */
static const GUID InterfaceClasses[SIM_INTERFACE_COUNT] = {
    {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}},
};

/* A list of up to two 8-bit entries, each zero-terminated, and a closing
 * zero, in UTF-16 from the pool the platform frees it to; second may be
 * NULL. A one-entry list also serves as a single id. */
static WCHAR* IdList(const char* first, const char* second)
{
    const char* entries[2] = {first, second};
    ULONG length = 1;
    ULONG e;
    ULONG i;
    WCHAR* id;
    for (e = 0; e < 2 && entries[e]; ++e) {
        for (i = 0; entries[e][i]; ++i) ++length;
        ++length;
    }
    id = (WCHAR*)ExAllocatePool(PagedPool, (length + 1) * sizeof(WCHAR));
    if (!id) return NULL;
    RtlZeroMemory(id, (length + 1) * sizeof(WCHAR));
    length = 0;
    for (e = 0; e < 2 && entries[e]; ++e) {
        for (i = 0; entries[e][i]; ++i) id[length++] = (WCHAR)(UCHAR)entries[e][i];
        ++length;
    }
    return id;
}

/* The hardware IDs a USB device reports: with its revision, then without. */
static WCHAR* HardwareIds(const SimChild* child)
{
    char withRevision[sizeof child->deviceId + 12];
    ULONG length = 0;
    ULONG i;
    for (i = 0; child->deviceId[i]; ++i) withRevision[length++] = child->deviceId[i];
    for (i = 0; "&REV_0100"[i]; ++i) withRevision[length++] = "&REV_0100"[i];
    withRevision[length] = 0;
    return IdList(withRevision, child->deviceId);
}

static NTSTATUS QueryId(const SimChild* child, PIRP irp)
{
    WCHAR* id;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: id = IdList(child->deviceId, NULL); break;
    case BusQueryHardwareIDs: id = HardwareIds(child); break;
    case BusQueryInstanceID: id = IdList(child->instanceId, NULL); break;
    case BusQueryCompatibleIDs: id = IdList("", NULL); break;
    default: return irp->IoStatus.Status; /* not ours to answer */
    }
    if (!id) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = (ULONG_PTR)id;
    return STATUS_SUCCESS;
}

/* Where it is plugged, as a USB hub answers it. */
static NTSTATUS QueryDeviceText(const SimChild* child, PIRP irp)
{
    WCHAR* text;
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceText.DeviceTextType !=
        DeviceTextLocationInformation)
        return irp->IoStatus.Status;
    text = IdList(child->location, NULL);
    if (!text) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = (ULONG_PTR)text;
    return STATUS_SUCCESS;
}

static NTSTATUS QueryCapabilities(PIRP irp)
{
    PDEVICE_CAPABILITIES caps =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    /* Raw: it runs with no function driver and no INF. A unique id keeps the
     * instance id as reported (the serial number), not prefixed by the bus. */
    caps->RawDeviceOK = 1;
    caps->UniqueID = 1;
    caps->SurpriseRemovalOK = 1;
    caps->Removable = 1;
    return STATUS_SUCCESS;
}

/* \Registry\Machine\System\CurrentControlSet\Enum\<device id>\<instance id>, then tail. */
static void EnumKeyPath(const SimChild* child, UNICODE_STRING* path, WCHAR* buffer, ULONG bufferChars,
                        const WCHAR* tail)
{
    UNICODE_STRING part;
    WCHAR partBuffer[KELVSIM_SERIAL_CHARS + 1];
    SimMakeName(path, buffer, bufferChars, L"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\",
                child->deviceId);
    SimMakeName(&part, partBuffer, sizeof partBuffer / sizeof partBuffer[0], L"\\", child->instanceId);
    RtlAppendUnicodeStringToString(path, &part);
    RtlAppendUnicodeToString(path, tail);
}

/* Writes the 8-bit text as the REG_SZ value under the key at path, creating it. */
static NTSTATUS WriteText(UNICODE_STRING* path, const WCHAR* name, const char* text)
{
    WCHAR textBuffer[KELVSIM_SERIAL_CHARS + 1];
    UNICODE_STRING wide;
    UNICODE_STRING valueName;
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    NTSTATUS status;
    InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    status = ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, NULL, REG_OPTION_NON_VOLATILE, NULL);
    if (!NT_SUCCESS(status)) return status;
    SimMakeName(&wide, textBuffer, sizeof textBuffer / sizeof textBuffer[0], L"", text);
    RtlInitUnicodeString(&valueName, name);
    status = ZwSetValueKey(key, &valueName, 0, REG_SZ, wide.Buffer, (ULONG)wide.Length + sizeof(WCHAR));
    ZwClose(key);
    return status;
}

/* PortName in the device's hardware key, where discovery reads it, and the
 * location in its device key, where the platform keeps what a bus reports
 * as the location information (SPDRP_LOCATION_INFORMATION reads it). */
static NTSTATUS WriteRegistryValues(const SimChild* child)
{
    WCHAR pathBuffer[200];
    UNICODE_STRING path;
    NTSTATUS status;
    EnumKeyPath(child, &path, pathBuffer, sizeof pathBuffer / sizeof pathBuffer[0], L"\\Device Parameters");
    status = WriteText(&path, L"PortName", child->name);
    if (!NT_SUCCESS(status)) return status;
    EnumKeyPath(child, &path, pathBuffer, sizeof pathBuffer / sizeof pathBuffer[0], L"");
    return WriteText(&path, L"LocationInformation", child->location);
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
    NTSTATUS status = WriteRegistryValues(child);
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
    case IRP_MN_QUERY_DEVICE_TEXT: status = QueryDeviceText(child, irp); break;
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
