/* Entry, dispatch and the control device of the simulated USB UART driver.
 * The control device adds, configures and removes simulated ports; each port
 * is plugged into the driver's bus (sim_bus.c) as a serial device of its own,
 * linked as \DosDevices\<name>, opened by one file object at a time. */
#include "kelvsim.h"

KSPIN_LOCK SimLock;

static PDEVICE_OBJECT ControlDevice;
static SimPort* Ports[KELVSIM_MAX_PORTS];

void SimFinishIrp(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

uint64_t SimNowUs(void)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    uint64_t ticks = (uint64_t)counter.QuadPart;
    uint64_t perSecond = (uint64_t)frequency.QuadPart;
    if (perSecond == 0) return 0;
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

static ULONG CurrentProcessId(void)
{
    /* IoGetRequestorProcessId is not usable on this platform; requests run in
     * the context of the process that made them. */
    return (ULONG)(ULONG_PTR)PsGetCurrentProcessId();
}

SimPort* SimPortAtLocked(ULONG slot) { return Ports[slot]; }

BOOLEAN SimPortIsLiveLocked(const SimPort* port)
{
    ULONG i;
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        if (Ports[i] == port && port != NULL) return TRUE;
    }
    return FALSE;
}

/* ---- names ---- */

static BOOLEAN ValidName(const char* name)
{
    ULONG i;
    if (name[0] == '\0') return FALSE;
    for (i = 0; i < KELVSIM_NAME_CHARS; ++i) {
        char c = name[i];
        if (c == '\0') return TRUE;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return FALSE;
    }
    return FALSE; /* no terminating zero */
}

static BOOLEAN SameName(const char* a, const char* b)
{
    ULONG i;
    for (i = 0; i < KELVSIM_NAME_CHARS; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
        if (x != y) return FALSE;
        if (x == '\0') return TRUE;
    }
    return TRUE;
}

void SimMakeName(UNICODE_STRING* text, WCHAR* buffer, ULONG bufferChars, const WCHAR* prefix,
                 const char* name)
{
    ULONG length = 0;
    while (*prefix && length + 1 < bufferChars) buffer[length++] = *prefix++;
    while (*name && length + 1 < bufferChars) buffer[length++] = (WCHAR)(UCHAR)*name++;
    buffer[length] = 0;
    text->Buffer = buffer;
    text->Length = (USHORT)(length * sizeof(WCHAR));
    text->MaximumLength = (USHORT)(bufferChars * sizeof(WCHAR));
}

static SimPort* FindPortLocked(const char* name)
{
    ULONG i;
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        if (Ports[i] && SameName(Ports[i]->name, name)) return Ports[i];
    }
    return NULL;
}

/* ---- port lifetime ---- */

static void DestroyPort(SimPort* port)
{
    SimReleasePending(port, NULL, STATUS_CANCELLED);
    SimBusForgetPort(port);
    ExFreePoolWithTag(port, SIM_POOL_TAG);
}

/* ---- mode chaos ---- */

/* The next draw of a port in mode chaos (xorshift32: the same seed gives the
 * same faults in the same order). */
static uint32_t ChaosDrawLocked(SimPort* port)
{
    uint32_t x = port->chaosDraw ? port->chaosDraw : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    port->chaosDraw = x;
    return x;
}

/* The fault for the next register request (0: none), and a delay's length. */
static ULONG ChaosFaultLocked(SimPort* port, ULONG* delayMs)
{
    const KelvsimPortConfig* config = &port->config;
    ULONG roll = ChaosDrawLocked(port) % 100u;
    *delayMs = 0;
    if (roll < config->chaosRefusePercent) return KELVSIM_FAULT_REFUSE;
    roll -= config->chaosRefusePercent;
    if (roll < config->chaosPendingPercent) return KELVSIM_FAULT_PENDING;
    roll -= config->chaosPendingPercent;
    if (roll >= config->chaosDelayPercent) return 0;
    *delayMs = ChaosDrawLocked(port) % (config->delayMs + 1u);
    return KELVSIM_FAULT_DELAY;
}

static void RecordFaultLocked(SimPort* port, ULONG processId, BOOLEAN owner, ULONG code, ULONG fault,
                              ULONG delayMs)
{
    UCHAR note[5];
    note[0] = (UCHAR)fault;
    RtlCopyMemory(note + 1, &delayMs, sizeof delayMs);
    SimRecordLocked(port, KELVSIM_RECORD_FAULT, processId, owner, code, STATUS_SUCCESS, note, sizeof note,
                    NULL, 0);
}

/* The draws of mode chaos start again from the seed. A config that carries a
 * seed is recorded, so that a log of chaos runs tells what the port was told
 * to do (without one the records stay as they were). */
static void RecordConfigLocked(SimPort* port)
{
    const KelvsimPortConfig* config = &port->config;
    KelvsimConfigNote note;
    port->chaosDraw = config->chaosSeed;
    if (config->chaosSeed == 0) return;
    RtlZeroMemory(&note, sizeof note);
    note.mode = config->mode;
    note.delayMs = config->delayMs;
    note.modemMode = config->modemMode;
    note.bootMs = config->bootMs;
    note.paceBytes = config->paceBytes;
    note.paceMs = config->paceMs;
    note.chaosSeed = config->chaosSeed;
    note.chaosRefusePercent = config->chaosRefusePercent;
    note.chaosPendingPercent = config->chaosPendingPercent;
    note.chaosDelayPercent = config->chaosDelayPercent;
    SimRecordLocked(port, KELVSIM_RECORD_CONFIG, (ULONG)(ULONG_PTR)PsGetCurrentProcessId(), FALSE, 0,
                    STATUS_SUCCESS, (const UCHAR*)&note, sizeof note, NULL, 0);
}

/* Takes port out of the table, whether or not it is there. */
static void UnlistPort(SimPort* port)
{
    KIRQL irql;
    ULONG i;
    KeAcquireSpinLock(&SimLock, &irql);
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        if (Ports[i] == port) Ports[i] = NULL;
    }
    KeReleaseSpinLock(&SimLock, irql);
}

/* Whether a config's values are ones the port can take. */
static BOOLEAN ValidConfig(const KelvsimPortConfig* config)
{
    return config->mode < KELVSIM_MODE_COUNT && config->modemMode < KELVSIM_MODEM_MODE_COUNT &&
           config->chaosRefusePercent + config->chaosPendingPercent + config->chaosDelayPercent <= 100 &&
           config->bannerLength <= KELVSIM_MODEM_TEXT_BYTES &&
           config->afterAnswerLength <= KELVSIM_MODEM_TEXT_BYTES &&
           SimValidSerialNumber(config->serialNumber) && config->hubPort <= KELVSIM_MAX_HUB_PORT;
}

static NTSTATUS AddPort(const KelvsimPortConfig* config)
{
    SimPort* port;
    NTSTATUS status;
    KIRQL irql;
    ULONG slot = KELVSIM_MAX_PORTS;
    ULONG i;

    if (!ValidName(config->name) || !ValidConfig(config)) return STATUS_INVALID_PARAMETER;
    port = (SimPort*)ExAllocatePoolWithTag(NonPagedPool, sizeof *port, SIM_POOL_TAG);
    if (!port) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(port, sizeof *port);
    RtlCopyMemory(port->name, config->name, sizeof port->name);
    port->config = *config;
    SimDefaultLineLocked(port);
    KeInitializeEvent(&port->settled, NotificationEvent, FALSE);

    KeAcquireSpinLock(&SimLock, &irql);
    for (i = 0; i < KELVSIM_MAX_PORTS && slot == KELVSIM_MAX_PORTS; ++i) {
        if (!Ports[i]) slot = i;
    }
    status = FindPortLocked(config->name) ? STATUS_OBJECT_NAME_COLLISION
             : slot == KELVSIM_MAX_PORTS  ? STATUS_INSUFFICIENT_RESOURCES
                                          : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
        Ports[slot] = port;
        RecordConfigLocked(port);
    }
    KeReleaseSpinLock(&SimLock, irql);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(port, SIM_POOL_TAG);
        return status;
    }
    /* A port added in mode vanish stays unplugged until its mode changes. */
    if (config->mode == KELVSIM_MODE_VANISH) return STATUS_SUCCESS;
    status = SimBusPlug(port);
    if (!NT_SUCCESS(status) && !port->device) {
        UnlistPort(port);
        DestroyPort(port);
    }
    return status;
}

static NTSTATUS SetPort(const KelvsimPortConfig* config)
{
    SimPort* port;
    KIRQL irql;
    ULONG oldMode;
    if (!ValidConfig(config)) return STATUS_INVALID_PARAMETER;
    KeAcquireSpinLock(&SimLock, &irql);
    port = FindPortLocked(config->name);
    if (!port) {
        KeReleaseSpinLock(&SimLock, irql);
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    oldMode = port->config.mode;
    port->config.mode = config->mode;
    port->config.delayMs = config->delayMs;
    port->config.chip = config->chip;
    /* The modem's boot so far counts towards a new boot time. */
    SimModemAdvanceLocked(port, SimNowUs());
    port->config.modemMode = config->modemMode;
    port->config.bootMs = config->bootMs;
    port->config.lateCommands = config->lateCommands;
    port->config.hangAfter = config->hangAfter;
    port->config.paceBytes = config->paceBytes;
    port->config.paceMs = config->paceMs;
    port->config.chaosSeed = config->chaosSeed;
    port->config.chaosRefusePercent = config->chaosRefusePercent;
    port->config.chaosPendingPercent = config->chaosPendingPercent;
    port->config.chaosDelayPercent = config->chaosDelayPercent;
    RecordConfigLocked(port);
    port->config.bannerLength = config->bannerLength;
    port->config.afterAnswerLength = config->afterAnswerLength;
    RtlCopyMemory(port->config.banner, config->banner, sizeof port->config.banner);
    RtlCopyMemory(port->config.afterAnswer, config->afterAnswer, sizeof port->config.afterAnswer);
    KeReleaseSpinLock(&SimLock, irql);
    /* Control requests run one at a time, so the port stays while it is
     * plugged in or pulled out. */
    if (config->mode == KELVSIM_MODE_VANISH && oldMode != KELVSIM_MODE_VANISH) {
        SimReleasePending(port, NULL, STATUS_DEVICE_REMOVED);
        return SimBusPull(port);
    } else if (config->mode != KELVSIM_MODE_VANISH && oldMode == KELVSIM_MODE_VANISH) {
        NTSTATUS status = SimBusPlug(port);
        if (!NT_SUCCESS(status)) {
            KeAcquireSpinLock(&SimLock, &irql);
            port->config.mode = KELVSIM_MODE_VANISH; /* still pulled out */
            KeReleaseSpinLock(&SimLock, irql);
        }
        return status;
    }
    return STATUS_SUCCESS;
}

static NTSTATUS RemovePort(const char* name)
{
    SimPort* port;
    NTSTATUS status;
    KIRQL irql;
    KeAcquireSpinLock(&SimLock, &irql);
    port = FindPortLocked(name);
    if (port) port->config.mode = KELVSIM_MODE_VANISH;
    KeReleaseSpinLock(&SimLock, irql);
    if (!port) return STATUS_OBJECT_NAME_NOT_FOUND;
    SimReleasePending(port, NULL, STATUS_CANCELLED);
    status = SimBusPull(port);
    if (!NT_SUCCESS(status)) return status; /* still on the bus: kept, unplugged as far as it goes */
    UnlistPort(port);
    DestroyPort(port);
    return STATUS_SUCCESS;
}

/* ---- control device requests ---- */

static NTSTATUS ReadRecordsLocked(SimPort* port, const KelvsimRecordQuery* query,
                                  KelvsimRecordPage* page, ULONG_PTR* information)
{
    uint64_t oldest = port->nextSequence > KELVSIM_RECORD_CAPACITY
                          ? port->nextSequence - KELVSIM_RECORD_CAPACITY
                          : 0;
    uint64_t sequence;
    if (oldest < port->firstKept) oldest = port->firstKept;
    sequence = query->firstSequence > oldest ? query->firstSequence : oldest;
    page->nextSequence = port->nextSequence;
    page->oldestSequence = oldest;
    page->count = 0;
    page->reserved = 0;
    while (sequence < port->nextSequence && page->count < KELVSIM_RECORDS_PER_PAGE) {
        page->records[page->count++] = port->records[sequence % KELVSIM_RECORD_CAPACITY];
        ++sequence;
    }
    *information = FIELD_OFFSET(KelvsimRecordPage, records) + page->count * sizeof(KelvsimRecord);
    return STATUS_SUCCESS;
}

/* Requests that read or change one existing port, answered under the lock. */
static NTSTATUS PortQueryLocked(ULONG code, UCHAR* buffer, ULONG outputLength,
                                ULONG_PTR* information)
{
    /* Every such request starts with the port's name. */
    SimPort* port = FindPortLocked((const char*)buffer);
    if (!port) return STATUS_OBJECT_NAME_NOT_FOUND;
    SimModemAdvanceLocked(port, SimNowUs());
    switch (code) {
    case KELVSIM_CTL_GET_PORT:
        if (outputLength < sizeof(KelvsimPortConfig)) return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(buffer, &port->config, sizeof port->config);
        *information = sizeof port->config;
        return STATUS_SUCCESS;
    case KELVSIM_CTL_READ_RECORDS: {
        KelvsimRecordQuery query;
        if (outputLength < sizeof(KelvsimRecordPage)) return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(&query, buffer, sizeof query);
        return ReadRecordsLocked(port, &query, (KelvsimRecordPage*)buffer, information);
    }
    case KELVSIM_CTL_CLEAR_RECORDS:
        port->firstKept = port->nextSequence;
        return STATUS_SUCCESS;
    case KELVSIM_CTL_GET_LINE: {
        KelvsimLineState line = port->line;
        if (outputLength < sizeof line) return STATUS_BUFFER_TOO_SMALL;
        line.open = port->owner != NULL;
        line.ownerProcessId = port->owner ? port->ownerPid : 0;
        line.inQueue = SimLineInQueueLocked(port);
        line.outQueue = SimLineOutQueueLocked(port);
        line.eventHistory = port->wire.eventHistory;
        line.modemState = SimModemStateLocked(port);
        RtlCopyMemory(buffer, &line, sizeof line);
        *information = sizeof line;
        return STATUS_SUCCESS;
    }
    case KELVSIM_CTL_MODEM_SAY: {
        const KelvsimModemSay* say = (const KelvsimModemSay*)buffer;
        if (say->length > KELVSIM_MODEM_TEXT_BYTES) return STATUS_INVALID_PARAMETER;
        return SimModemSayLocked(port, say->text, say->length);
    }
    case KELVSIM_CTL_PEEK_REG: {
        KelvsimPeek peek;
        USHORT value;
        if (outputLength < sizeof value) return STATUS_BUFFER_TOO_SMALL;
        RtlCopyMemory(&peek, buffer, sizeof peek);
        value = SimReadRegisterLocked(port, peek.block, peek.reg);
        RtlCopyMemory(buffer, &value, sizeof value);
        *information = sizeof value;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

static ULONG ControlInputSize(ULONG code)
{
    switch (code) {
    case KELVSIM_CTL_ADD_PORT:
    case KELVSIM_CTL_SET_PORT: return sizeof(KelvsimPortConfig);
    case KELVSIM_CTL_READ_RECORDS: return sizeof(KelvsimRecordQuery);
    case KELVSIM_CTL_PEEK_REG: return sizeof(KelvsimPeek);
    case KELVSIM_CTL_MODEM_SAY: return sizeof(KelvsimModemSay);
    case KELVSIM_CTL_LIST_PORTS: return 0;
    default: return sizeof(KelvsimPortName);
    }
}

static NTSTATUS ControlRequest(PIRP irp, ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    NTSTATUS status;
    KIRQL irql;

    *information = 0;
    SimBusSweep();
    if (inputLength < ControlInputSize(code)) return STATUS_INVALID_PARAMETER;
    if (inputLength >= KELVSIM_NAME_CHARS) buffer[KELVSIM_NAME_CHARS - 1] = '\0';
    switch (code) {
    case KELVSIM_CTL_ADD_PORT: return AddPort((const KelvsimPortConfig*)buffer);
    case KELVSIM_CTL_SET_PORT: return SetPort((const KelvsimPortConfig*)buffer);
    case KELVSIM_CTL_REMOVE_PORT: return RemovePort((const char*)buffer);
    case KELVSIM_CTL_LIST_PORTS: {
        KelvsimPortList* list = (KelvsimPortList*)buffer;
        ULONG i;
        if (outputLength < sizeof *list) return STATUS_BUFFER_TOO_SMALL;
        RtlZeroMemory(list, sizeof *list);
        KeAcquireSpinLock(&SimLock, &irql);
        for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
            if (Ports[i]) RtlCopyMemory(list->names[list->count++], Ports[i]->name, KELVSIM_NAME_CHARS);
        }
        KeReleaseSpinLock(&SimLock, irql);
        *information = sizeof *list;
        return STATUS_SUCCESS;
    }
    default:
        KeAcquireSpinLock(&SimLock, &irql);
        status = PortQueryLocked(code, buffer, outputLength, information);
        KeReleaseSpinLock(&SimLock, irql);
        return status;
    }
}

/* ---- port requests ---- */

static NTSTATUS PortCreate(SimPort* port, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    ULONG processId = CurrentProcessId();
    NTSTATUS status;
    KIRQL irql;
    KeAcquireSpinLock(&SimLock, &irql);
    if (port->config.mode == KELVSIM_MODE_VANISH) {
        status = STATUS_NO_SUCH_DEVICE;
    } else if (port->owner) {
        status = STATUS_ACCESS_DENIED;
    } else {
        port->owner = file;
        port->ownerPid = processId;
        SimOpenLineLocked(port);
        status = STATUS_SUCCESS;
    }
    SimRecordLocked(port, KELVSIM_RECORD_OPEN, processId, NT_SUCCESS(status), 0, status, NULL, 0, NULL, 0);
    KeReleaseSpinLock(&SimLock, irql);
    SimFinishIrp(irp, status, 0);
    return status;
}

static NTSTATUS PortClose(SimPort* port, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    ULONG processId = CurrentProcessId();
    BOOLEAN owner;
    KIRQL irql;
    /* No cleanup request comes before the close, so the owner's leftover
     * requests are ended here. */
    SimReleasePending(port, file, STATUS_CANCELLED);
    KeAcquireSpinLock(&SimLock, &irql);
    owner = port->owner == file;
    if (owner) {
        port->owner = NULL;
        port->ownerPid = 0;
        SimResetLineLocked(port);
    }
    SimRecordLocked(port, KELVSIM_RECORD_CLOSE, processId, owner, 0, STATUS_SUCCESS, NULL, 0, NULL, 0);
    KeReleaseSpinLock(&SimLock, irql);
    SimFinishIrp(irp, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

static NTSTATUS PortDeviceControl(SimPort* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    ULONG processId = CurrentProcessId();
    UCHAR input[KELVSIM_RECORD_BYTES];
    ULONG kept = inputLength < sizeof input ? inputLength : (ULONG)sizeof input;
    ULONG_PTR information = 0;
    NTSTATUS status;
    BOOLEAN owner;
    ULONG fault = 0;
    ULONG delayMs = 0;
    PIRP endedWait = NULL;
    KIRQL irql;

    if (buffer && kept) RtlCopyMemory(input, buffer, kept);
    KeAcquireSpinLock(&SimLock, &irql);
    owner = port->owner != NULL && stack->FileObject == port->owner;
    if (port->config.mode == KELVSIM_MODE_VANISH) {
        status = STATUS_DEVICE_REMOVED;
    } else if (!owner) {
        status = STATUS_ACCESS_DENIED;
    } else if (code == IOCTL_SERIAL_WAIT_ON_MASK) {
        status = SimWaitOnMaskLocked(port, irp, processId, owner, &information);
        if (status == STATUS_PENDING) {
            KeReleaseSpinLock(&SimLock, irql);
            return STATUS_PENDING;
        }
    } else if (!SimIsRegisterCode(code)) {
        status = SimSerialRequestLocked(port, code, buffer, inputLength, outputLength, &information);
    } else if (port->config.mode == KELVSIM_MODE_REFUSE) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (!NT_SUCCESS(status = SimCheckRegisterRequest(code, inputLength, outputLength))) {
        /* refused for its buffer sizes */
    } else if (port->config.mode == KELVSIM_MODE_CHAOS &&
               (fault = ChaosFaultLocked(port, &delayMs)) == KELVSIM_FAULT_REFUSE) {
        RecordFaultLocked(port, processId, owner, code, fault, delayMs);
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (port->config.mode == KELVSIM_MODE_DELAY || port->config.mode == KELVSIM_MODE_NEVER ||
               fault != 0) {
        uint64_t due = port->config.mode == KELVSIM_MODE_NEVER || fault == KELVSIM_FAULT_PENDING
                           ? ~(uint64_t)0
                           : SimNowUs() + (uint64_t)(fault ? delayMs : port->config.delayMs) * 1000u;
        if (fault) RecordFaultLocked(port, processId, owner, code, fault, delayMs);
        status = SimPendLocked(port, irp, due, processId, owner);
        if (status == STATUS_PENDING) {
            KeReleaseSpinLock(&SimLock, irql);
            return STATUS_PENDING;
        }
    } else {
        status = SimRegisterRequestLocked(port, code, buffer, &information);
    }
    if (!NT_SUCCESS(status)) information = 0;
    SimRecordLocked(port, KELVSIM_RECORD_CONTROL, processId, owner, code, status, input, inputLength,
                    buffer, (ULONG)information);
    /* A new mask ends the wait on the old one, with no events. */
    if (code == IOCTL_SERIAL_SET_WAIT_MASK && NT_SUCCESS(status)) endedWait = SimEndPendingWaitLocked(port);
    KeReleaseSpinLock(&SimLock, irql);
    if (code == IOCTL_SERIAL_PURGE && NT_SUCCESS(status) && (input[0] & SERIAL_PURGE_RXABORT))
        SimReleasePendingReads(port);
    if (code == IOCTL_SERIAL_PURGE && NT_SUCCESS(status) && (input[0] & SERIAL_PURGE_TXABORT))
        SimReleasePendingWrites(port);
    if (endedWait) SimFinishIrp(endedWait, endedWait->IoStatus.Status, endedWait->IoStatus.Information);
    SimFinishIrp(irp, status, information);
    return status;
}

/* Reads and writes of the line (sim_line.c). */
static NTSTATUS PortReadWrite(SimPort* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    KIRQL irql;
    KeAcquireSpinLock(&SimLock, &irql);
    if (port->config.mode == KELVSIM_MODE_VANISH) status = STATUS_DEVICE_REMOVED;
    else if (stack->FileObject != port->owner) status = STATUS_ACCESS_DENIED;
    status = SimLineRequestLocked(port, irp, CurrentProcessId(), status, &information);
    KeReleaseSpinLock(&SimLock, irql);
    if (status == STATUS_PENDING) return status;
    SimFinishIrp(irp, status, information);
    return status;
}

static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    SimPort* port = ((SimDeviceExtension*)device->DeviceExtension)->port;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;

    if (SimBusTakes(device, stack->MajorFunction)) return SimBusDispatch(device, irp);
    SimBusCountHandles(device, stack->MajorFunction);
    if (device != ControlDevice && !port) {
        status = STATUS_NO_SUCH_DEVICE; /* a removed port */
    } else if (port && SimBusIsStale(device, port, stack->MajorFunction)) {
        status = STATUS_DEVICE_REMOVED; /* a handle from before the port was pulled out */
    } else if (port) {
        switch (stack->MajorFunction) {
        case IRP_MJ_CREATE: return PortCreate(port, irp);
        case IRP_MJ_CLOSE: return PortClose(port, irp);
        case IRP_MJ_DEVICE_CONTROL: return PortDeviceControl(port, irp);
        case IRP_MJ_READ:
        case IRP_MJ_WRITE: return PortReadWrite(port, irp);
        default: status = STATUS_SUCCESS; break;
        }
    } else if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        status = ControlRequest(irp, &information);
    }
    SimFinishIrp(irp, status, information);
    return status;
}

static VOID NTAPI Unload(PDRIVER_OBJECT driver)
{
    UNICODE_STRING link;
    ULONG i;
    UNREFERENCED_PARAMETER(driver);
    /* The platform unloads the driver only once the bus and its ports are
     * gone, so what is left here is off the bus. */
    if (!ControlDevice) return;
    SimPendingStop();
    for (i = 0; i < KELVSIM_MAX_PORTS; ++i) {
        SimPort* port = Ports[i];
        KIRQL irql;
        KeAcquireSpinLock(&SimLock, &irql);
        Ports[i] = NULL;
        KeReleaseSpinLock(&SimLock, irql);
        if (port) DestroyPort(port);
    }
    SimBusSweep();
    RtlInitUnicodeString(&link, KELVSIM_CONTROL_LINK_NAME);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(ControlDevice);
    ControlDevice = NULL;
}

NTSTATUS SimControlStart(PDRIVER_OBJECT driver)
{
    UNICODE_STRING name;
    UNICODE_STRING link;
    SimDeviceExtension* extension;
    NTSTATUS status;
    RtlInitUnicodeString(&name, KELVSIM_CONTROL_DEVICE_NAME);
    status = IoCreateDevice(driver, sizeof(SimDeviceExtension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                            &ControlDevice);
    if (!NT_SUCCESS(status)) return status;
    extension = (SimDeviceExtension*)ControlDevice->DeviceExtension;
    extension->port = NULL;
    extension->kind = SIM_CONTROL_DEVICE;
    ControlDevice->Flags |= DO_BUFFERED_IO;
    RtlInitUnicodeString(&link, KELVSIM_CONTROL_LINK_NAME);
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(ControlDevice);
        ControlDevice = NULL;
        return status;
    }
    SimPendingStart();
    ControlDevice->Flags &= ~(ULONG)DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

/* The control device is made when the platform adds the bus (SimBusAddDevice). */
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    ULONG i;
    UNREFERENCED_PARAMETER(registryPath);
    KeInitializeSpinLock(&SimLock);
    for (i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = Dispatch;
    driver->DriverExtension->AddDevice = SimBusAddDevice;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
