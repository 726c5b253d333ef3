#include "port_discovery.h"

#include <cstring>
#include <utility>

#include "hex_text.h"
#include "setup_handles.h"

// The 32-bit program is what ships, but only the 64-bit build runs here; the
// record sizes below are the ones the shipped program passes to the system, so
// a header that lays them out differently must stop the 32-bit build.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface record must be 28 bytes");
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "device record must be 28 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "detail size field must be 5");
#endif

namespace kelvrane {

// The Ports setup class; the same value names the serial bus-enumerator
// interface class, which every serial port driver registers.
const GUID kSerialPortInterfaceClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace {

// Real port names are a few characters; the buffer bounds what is read.
constexpr DWORD kPortNameCapacity = 256;

std::string FailureText(const char* call, DWORD code) {
    return std::string(call) + " failed. (err=" + HexText(code, 1, HexCase::Lower) + ")";
}

// Fills `device` with the device behind the interface. The detail record is
// sized by the system, so an interface path of any length is accepted.
bool ReadInterfaceDevice(const DiscoveryCalls& calls, HDEVINFO set, SP_DEVICE_INTERFACE_DATA* iface,
                         SP_DEVINFO_DATA* device, DWORD* failure) {
    DWORD required = 0;
    if (!calls.getDeviceInterfaceDetail(set, iface, nullptr, 0, &required, nullptr)) {
        const DWORD code = GetLastError();
        if (code != ERROR_INSUFFICIENT_BUFFER) {
            *failure = code;
            return false;
        }
    }
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        required = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);

    // operator new aligns the block for any record, so it may hold the detail.
    std::vector<char> storage(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!calls.getDeviceInterfaceDetail(set, iface, detail, required, nullptr, device)) {
        *failure = GetLastError();
        return false;
    }
    return true;
}

// Reads the device's "PortName" if it is a plain string. A value without a
// terminating zero that fills the whole buffer is skipped: the buffer cannot
// tell where such a name ends, cutting it would list a port that does not
// exist, and a name that long could not be opened through a device path anyway.
bool ReadPortName(const DiscoveryCalls& calls, HDEVINFO set, SP_DEVINFO_DATA* device,
                  std::string* name) {
    const RegistryKey key(
        calls.openDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE),
        calls.closeKey);
    if (!key.valid()) return false;

    char buffer[kPortNameCapacity];
    DWORD type = REG_NONE;
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.get(), "PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    if (size > sizeof buffer) return false;

    const void* zero = std::memchr(buffer, 0, size);
    if (zero == nullptr && size == sizeof buffer) return false;
    const char* end = zero != nullptr ? static_cast<const char*>(zero) : buffer + size;
    name->assign(static_cast<const char*>(buffer), end);
    return true;
}

}  // namespace

PortDiscovery DiscoverSerialPorts() {
    return DiscoverSerialPorts(DiscoveryCalls{});
}

PortDiscovery DiscoverSerialPorts(const DiscoveryCalls& calls) {
    PortDiscovery result;
    const DeviceSet set(calls.getClassDevs(&kSerialPortInterfaceClass, nullptr, nullptr,
                                           DIGCF_DEVICEINTERFACE | DIGCF_PRESENT),
                        calls.destroyDeviceInfoList);
    if (!set.valid()) {
        result.error = FailureText("SetupDiGetClassDevs", GetLastError());
        return result;
    }

    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!calls.enumDeviceInterfaces(set.get(), nullptr, &kSerialPortInterfaceClass, index,
                                        &iface)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_ITEMS)
                result.error = FailureText("SetupDiEnumDeviceInterfaces", code);
            break;
        }

        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        DWORD failure = ERROR_SUCCESS;
        if (!ReadInterfaceDevice(calls, set.get(), &iface, &device, &failure)) {
            result.error = FailureText("SetupDiGetDeviceInterfaceDetail", failure);
            break;
        }

        std::string name;
        if (ReadPortName(calls, set.get(), &device, &name)) result.names.push_back(std::move(name));
    }
    return result;
}

}  // namespace kelvrane
