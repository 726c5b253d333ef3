/* What the bus (sim_bus.c) and its port devices' Plug and Play
 * (sim_port_pnp.c) share. */
#ifndef KELVRANE_SIM_DRIVER_SIM_BUS_H
#define KELVRANE_SIM_DRIVER_SIM_BUS_H

#include "kelvsim.h"

/* The interface classes a started port switches on. */
#define SIM_INTERFACE_COUNT 2

/* The extension of a port device: the bus's record of one plug of a port. */
typedef struct SimChild {
    SimDeviceExtension base; /* first, as every device's extension begins */
    char name[KELVSIM_NAME_CHARS];
    LONG handles;            /* files open on the device */
    WCHAR deviceBuffer[48];
    UNICODE_STRING deviceName;
    WCHAR linkBuffer[KELVSIM_NAME_CHARS + 16];
    UNICODE_STRING linkName;
    BOOLEAN linked;          /* \DosDevices\<name> points at this device */
    BOOLEAN interfaceOn[SIM_INTERFACE_COUNT];
    UNICODE_STRING interfaces[SIM_INTERFACE_COUNT]; /* registered names, or empty */
    /* Its USB identity (sim_identity.c), zero-terminated. */
    char deviceId[32];                        /* USB\VID_F055&PID_4B56 */
    char instanceId[KELVSIM_SERIAL_CHARS];    /* its serial number, or made up */
    char location[32];                        /* Port_#0003.Hub_#0001 */
} SimChild;

/* sim_port_pnp.c: a Plug and Play request to a port device. */
NTSTATUS SimPortPnp(PDEVICE_OBJECT device, PIRP irp);

/* sim_identity.c: the child's IDs from its port's config; hubPort numbers
 * where it is plugged (1 and up). */
void SimMakeIdentity(SimChild* child, const KelvsimPortConfig* config, ULONG hubPort);
/* An instance ID made up from hubPort, as for a bridge without a serial number. */
void SimMakeUpInstanceId(SimChild* child, ULONG hubPort);
BOOLEAN SimSameIdentity(const SimChild* a, const SimChild* b);

/* sim_bus.c: told by the port device's Plug and Play what became of it. */
void SimBusPortStarted(PDEVICE_OBJECT device, BOOLEAN started);
/* After the platform removed it; may delete the device. */
void SimBusPortRemoved(PDEVICE_OBJECT device);

#endif
