/* The USB identity a port's device shows the platform: its device ID
 * (USB\VID_vvvv&PID_pppp), its instance ID (the serial number, or one made
 * up from where it is plugged, with '&' in it, as Windows makes one for a
 * bridge without a serial number) and its location on the hub. */
#include "sim_bus.h"

/* Appends text to the zero-terminated out of capacity chars, cutting it short. */
static void Append(char* out, ULONG capacity, const char* text)
{
    ULONG length = 0;
    while (out[length]) ++length;
    while (*text && length + 1 < capacity) out[length++] = *text++;
    out[length] = 0;
}

/* value as digits of base (10 or 16, upper case), at least width of them. */
static void AppendNumber(char* out, ULONG capacity, ULONG value, ULONG base, ULONG width)
{
    char digits[12];
    char text[12];
    ULONG count = 0;
    ULONG i;
    do {
        digits[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value && count < sizeof digits);
    while (count < width && count < sizeof digits) digits[count++] = '0';
    for (i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = 0;
    Append(out, capacity, text);
}

static char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

BOOLEAN SimValidSerialNumber(const char* serial)
{
    ULONG i;
    for (i = 0; i < KELVSIM_SERIAL_CHARS; ++i) {
        char c = serial[i];
        if (c == '\0') return TRUE;
        if (c <= ' ' || c > '~' || c == '\\' || c == ',' || c == '&') return FALSE;
    }
    return FALSE; /* not terminated */
}

void SimMakeUpInstanceId(SimChild* child, ULONG hubPort)
{
    /* Shaped as Windows' own: a depth, a hash of the parent, 0, the hub port. */
    child->instanceId[0] = 0;
    Append(child->instanceId, sizeof child->instanceId, "5&1A2B3C4D&0&");
    AppendNumber(child->instanceId, sizeof child->instanceId, hubPort, 10, 1);
}

void SimMakeIdentity(SimChild* child, const KelvsimPortConfig* config, ULONG hubPort)
{
    ULONG vendor = config->usbVendorId ? config->usbVendorId : KELVSIM_USB_VENDOR_ID;
    ULONG product = config->usbProductId ? config->usbProductId : KELVSIM_USB_PRODUCT_ID;
    ULONG i;
    child->deviceId[0] = 0;
    Append(child->deviceId, sizeof child->deviceId, "USB\\VID_");
    AppendNumber(child->deviceId, sizeof child->deviceId, vendor, 16, 4);
    Append(child->deviceId, sizeof child->deviceId, "&PID_");
    AppendNumber(child->deviceId, sizeof child->deviceId, product, 16, 4);

    child->location[0] = 0;
    Append(child->location, sizeof child->location, "Port_#");
    AppendNumber(child->location, sizeof child->location, hubPort, 10, 4);
    Append(child->location, sizeof child->location, ".Hub_#0001");

    if (config->identityFlags & KELVSIM_IDENTITY_NO_SERIAL) {
        SimMakeUpInstanceId(child, hubPort);
        return;
    }
    child->instanceId[0] = 0;
    if (config->serialNumber[0]) {
        Append(child->instanceId, sizeof child->instanceId, config->serialNumber);
    } else {
        Append(child->instanceId, sizeof child->instanceId, KELVSIM_DEFAULT_SERIAL_PREFIX);
        Append(child->instanceId, sizeof child->instanceId, config->name);
    }
    /* Windows upper-cases instance IDs. */
    for (i = 0; child->instanceId[i]; ++i) child->instanceId[i] = Upper(child->instanceId[i]);
}

BOOLEAN SimSameIdentity(const SimChild* a, const SimChild* b)
{
    ULONG i;
    for (i = 0; i < sizeof a->deviceId; ++i) {
        if (a->deviceId[i] != b->deviceId[i]) return FALSE;
        if (!a->deviceId[i]) break;
    }
    for (i = 0; i < sizeof a->instanceId; ++i) {
        if (a->instanceId[i] != b->instanceId[i]) return FALSE;
        if (!a->instanceId[i]) break;
    }
    return TRUE;
}
