#include "port_discovery.h"

#include <cfgmgr32.h>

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

// A string property of the device (REG_SZ, or the first entry of a
// REG_MULTI_SZ); empty when it has none or it cannot be read.
std::string ReadDeviceText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    DWORD type = REG_NONE;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyA(set, device, property, &type, nullptr, 0, &required);
    if (required == 0 || required > 64 * 1024) return std::string();
    std::vector<char> buffer(required + 2, '\0');  // room for a missing terminator
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), required, nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return std::string();
    return std::string(buffer.data());
}

std::string ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, device, buffer, sizeof buffer, nullptr)) return std::string();
    return std::string(buffer);
}

std::string ReadParentInstanceId(const SP_DEVINFO_DATA& device) {
    DEVINST parent = 0;
    char buffer[MAX_DEVICE_ID_LEN + 1] = {};
    // Wine 8's CM_Get_Parent is a stub that answers success with no parent.
    if (CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS || parent == 0 ||
        parent == device.DevInst || CM_Get_Device_IDA(parent, buffer, sizeof buffer, 0) != CR_SUCCESS)
        return std::string();
    buffer[MAX_DEVICE_ID_LEN] = '\0';
    return std::string(buffer);
}

// Walks the present serial ports, handing each port's name and device to
// `found`; the error text when the walk stopped early.
template <typename Found>
std::string ForEachPresentPort(const DiscoveryCalls& calls, Found found) {
    const DeviceSet set(calls.getClassDevs(&kSerialPortInterfaceClass, nullptr, nullptr,
                                           DIGCF_DEVICEINTERFACE | DIGCF_PRESENT),
                        calls.destroyDeviceInfoList);
    if (!set.valid()) return FailureText("SetupDiGetClassDevs", GetLastError());

    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!calls.enumDeviceInterfaces(set.get(), nullptr, &kSerialPortInterfaceClass, index,
                                        &iface)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_ITEMS) return FailureText("SetupDiEnumDeviceInterfaces", code);
            return std::string();
        }

        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        DWORD failure = ERROR_SUCCESS;
        if (!ReadInterfaceDevice(calls, set.get(), &iface, &device, &failure))
            return FailureText("SetupDiGetDeviceInterfaceDetail", failure);

        std::string name;
        if (ReadPortName(calls, set.get(), &device, &name)) found(std::move(name), set.get(), &device);
    }
}

}  // namespace

PortDiscovery DiscoverSerialPorts() {
    return DiscoverSerialPorts(DiscoveryCalls{});
}

PortDiscovery DiscoverSerialPorts(const DiscoveryCalls& calls) {
    PortDiscovery result;
    result.error = ForEachPresentPort(calls, [&result](std::string name, HDEVINFO, SP_DEVINFO_DATA*) {
        result.names.push_back(std::move(name));
    });
    return result;
}

PortDeviceDiscovery DiscoverSerialPortDevices() {
    return DiscoverSerialPortDevices(DiscoveryCalls{});
}

PortDeviceDiscovery DiscoverSerialPortDevices(const DiscoveryCalls& calls) {
    PortDeviceDiscovery result;
    result.error =
        ForEachPresentPort(calls, [&result](std::string name, HDEVINFO set, SP_DEVINFO_DATA* device) {
            PortDevice port;
            port.portName = std::move(name);
            port.instanceId = ReadInstanceId(set, device);
            port.parentInstanceId = ReadParentInstanceId(*device);
            port.hardwareId = ReadDeviceText(set, device, SPDRP_HARDWAREID);
            port.location = ReadDeviceText(set, device, SPDRP_LOCATION_INFORMATION);
            result.ports.push_back(std::move(port));
        });
    return result;
}

}  // namespace kelvrane
