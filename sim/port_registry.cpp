#include "port_registry.h"

#include <setupapi.h>

#include "setup_handles.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <utility>

namespace sim {
namespace {

// The Ports setup class, which is also the serial-port interface class.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

const std::string kPortsEnumerator = "ROOT\\PORTS\\";

// Where the system keeps the class's interfaces: one key per interface
// (holding "DeviceInstance") with one "#<reference string>" subkey whose
// Control\Linked value decides whether the interface is present.
const char kInterfaceClassKey[] =
    "System\\CurrentControlSet\\Control\\DeviceClasses\\{4d36e978-e325-11ce-bfc1-08002be10318}";

// Device instance ids (and registry key names) are at most this long.
constexpr DWORD kMaxNameLength = 256;

std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string result(text, length);
    while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back())))
        result.pop_back();
    return result;
}

std::string CallFailure(const std::string& call, DWORD code) {
    char number[32];
    std::snprintf(number, sizeof number, "0x%lx", static_cast<unsigned long>(code));
    std::string text = call + " failed: error " + number;
    const std::string meaning = SystemErrorText(code);
    if (!meaning.empty()) text += " (" + meaning + ")";
    return text;
}

// The registry calls return their error instead of leaving it as the last error.
std::string CallFailure(const std::string& call, LONG status) {
    return CallFailure(call, static_cast<DWORD>(status));
}

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsPortInstance(const std::string& instanceId) {
    return instanceId.size() > kPortsEnumerator.size() &&
           SameText(instanceId.substr(0, kPortsEnumerator.size()), kPortsEnumerator);
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

using kelvrane::DeviceSet;
using kelvrane::RegistryKey;

bool SubkeyNames(HKEY key, std::vector<std::string>* names, std::string* error) {
    for (DWORD index = 0;; ++index) {
        char name[kMaxNameLength + 1];
        DWORD length = sizeof name;
        const LONG status =
            RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status != ERROR_SUCCESS) return Fail(error, CallFailure("RegEnumKeyExA", status));
        names->emplace_back(name, length);
    }
}

// Keys below the class key are opened by their name relative to it: the 8-bit
// registry calls refuse a whole path of more than about 260 characters, which
// a long interface key exceeds (the system's own device removal trips on it).
LONG OpenInterfaceClassKey(REGSAM access, RegistryKey* key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInterfaceClassKey, 0, access, key->receive());
}

// One interface of the Ports class as the registry holds it.
struct InterfaceKey {
    std::string name;            // key name below the class key
    std::string deviceInstance;  // instance id of the device it belongs to
    std::string linkKey;         // "#<reference string>" below it, or ""
};

bool ReadInterfaceKeys(std::vector<InterfaceKey>* interfaces, std::string* error) {
    RegistryKey classKey;
    const LONG status = OpenInterfaceClassKey(KEY_READ, &classKey);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS)
        return Fail(error,
                    CallFailure(std::string("RegOpenKeyExA(") + kInterfaceClassKey + ")", status));
    std::vector<std::string> names;
    if (!SubkeyNames(classKey.get(), &names, error)) return false;
    for (const std::string& name : names) {
        InterfaceKey iface{name, "", ""};
        RegistryKey key;
        const LONG opened = RegOpenKeyExA(classKey.get(), name.c_str(), 0, KEY_READ, key.receive());
        if (opened != ERROR_SUCCESS)
            return Fail(error, CallFailure("RegOpenKeyExA(" + name + ")", opened));
        char instance[kMaxNameLength + 1] = {};
        DWORD size = sizeof instance - 1;
        if (RegGetValueA(key.get(), nullptr, "DeviceInstance", RRF_RT_REG_SZ, nullptr, instance,
                         &size) == ERROR_SUCCESS)
            iface.deviceInstance = instance;
        std::vector<std::string> links;
        if (!SubkeyNames(key.get(), &links, error)) return false;
        for (const std::string& link : links) {
            if (!link.empty() && link[0] == '#') iface.linkKey = link;
        }
        interfaces->push_back(std::move(iface));
    }
    return true;
}

bool FindInterfaceKey(const std::string& instanceId, InterfaceKey* found, std::string* error) {
    std::vector<InterfaceKey> interfaces;
    if (!ReadInterfaceKeys(&interfaces, error)) return false;
    for (InterfaceKey& iface : interfaces) {
        if (SameText(iface.deviceInstance, instanceId)) {
            *found = std::move(iface);
            return true;
        }
    }
    return Fail(error, "no interface key found for " + instanceId);
}

// Removes the interface keys of every device whose instance id matches; the
// system's own device removal leaves a long one behind.
bool RemoveInterfaceKeys(const std::function<bool(const std::string&)>& matches,
                         std::string* error) {
    std::vector<InterfaceKey> interfaces;
    if (!ReadInterfaceKeys(&interfaces, error)) return false;
    RegistryKey classKey;
    for (const InterfaceKey& iface : interfaces) {
        if (!matches(iface.deviceInstance)) continue;
        if (!classKey.valid()) {
            const LONG opened = OpenInterfaceClassKey(KEY_ALL_ACCESS, &classKey);
            if (opened != ERROR_SUCCESS)
                return Fail(
                    error,
                    CallFailure(std::string("RegOpenKeyExA(") + kInterfaceClassKey + ")", opened));
        }
        const LONG status = RegDeleteTreeA(classKey.get(), iface.name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return Fail(error, CallFailure("RegDeleteTreeA(" + iface.name + ")", status));
    }
    return true;
}

// Opens the Control key below the interface's link key.
LONG OpenLinkControlKey(const InterfaceKey& iface, REGSAM access, bool create,
                        RegistryKey* control) {
    RegistryKey classKey;
    LONG status = OpenInterfaceClassKey(KEY_READ, &classKey);
    if (status != ERROR_SUCCESS) return status;
    RegistryKey ifaceKey;
    status = RegOpenKeyExA(classKey.get(), iface.name.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY,
                           ifaceKey.receive());
    if (status != ERROR_SUCCESS) return status;
    const std::string path = iface.linkKey + "\\Control";
    if (!create) return RegOpenKeyExA(ifaceKey.get(), path.c_str(), 0, access, control->receive());
    return RegCreateKeyExA(ifaceKey.get(), path.c_str(), 0, nullptr, 0, access, nullptr,
                           control->receive(), nullptr);
}

// RegSetValueExA counts a terminating zero the caller left out whenever the
// byte after the data is zero, so an unterminated value is passed with a
// non-zero byte after it.
LONG WritePortName(HKEY key, const PortEntry& entry) {
    std::string data = entry.portName;
    if (IsStringType(entry.valueType) && entry.terminated) data.push_back('\0');
    const DWORD size = static_cast<DWORD>(data.size());
    data.push_back('#');
    return RegSetValueExA(key, "PortName", 0, entry.valueType,
                          reinterpret_cast<const BYTE*>(data.data()), size);
}

bool LinkInterface(const std::string& instanceId, std::string* error) {
    InterfaceKey iface;
    if (!FindInterfaceKey(instanceId, &iface, error)) return false;
    if (iface.linkKey.empty()) return Fail(error, "no link key below " + iface.name);
    RegistryKey control;
    LONG status = OpenLinkControlKey(iface, KEY_SET_VALUE, true, &control);
    if (status != ERROR_SUCCESS)
        return Fail(error, CallFailure("RegCreateKeyExA(" + iface.name + "\\" + iface.linkKey +
                                           "\\Control)",
                                       status));
    const DWORD linked = 1;
    status = RegSetValueExA(control.get(), "Linked", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&linked), sizeof linked);
    if (status != ERROR_SUCCESS) return Fail(error, CallFailure("RegSetValueExA(Linked)", status));
    return true;
}

// Whether the interface is linked, that is, listed as present.
bool IsLinked(const InterfaceKey& iface) {
    if (iface.linkKey.empty()) return false;
    RegistryKey control;
    if (OpenLinkControlKey(iface, KEY_QUERY_VALUE, false, &control) != ERROR_SUCCESS) return false;
    DWORD linked = 0;
    DWORD size = sizeof linked;
    return RegGetValueA(control.get(), nullptr, "Linked", RRF_RT_REG_DWORD, nullptr, &linked,
                        &size) == ERROR_SUCCESS &&
           linked == 1;
}

// Everything after the device itself is registered: interface, hardware key,
// value and link.
bool CompleteRegistration(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& instanceId,
                          const PortEntry& entry, std::string* error) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    const char* reference = entry.referenceString.empty() ? nullptr : entry.referenceString.c_str();
    if (!SetupDiCreateDeviceInterfaceA(set, device, &kPortsClass, reference, 0, &iface))
        return Fail(error, CallFailure("SetupDiCreateDeviceInterfaceA(" + instanceId + ")",
                                       GetLastError()));

    if (entry.withKey) {
        const RegistryKey key(
            SetupDiCreateDevRegKeyA(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr));
        if (!key.valid())
            return Fail(error,
                        CallFailure("SetupDiCreateDevRegKeyA(" + instanceId + ")", GetLastError()));
        if (entry.withValue) {
            const LONG status = WritePortName(key.get(), entry);
            if (status != ERROR_SUCCESS)
                return Fail(error, CallFailure("RegSetValueExA(PortName)", status));
        }
    }
    return !entry.present || LinkInterface(instanceId, error);
}

// Calls `visit` for each device under ROOT\PORTS with its instance name.
bool ForEachPortDevice(
    const std::function<bool(HDEVINFO, SP_DEVINFO_DATA*, const std::string&)>& visit,
    std::string* error) {
    const DeviceSet set(SetupDiGetClassDevsA(nullptr, "ROOT", nullptr, DIGCF_ALLCLASSES));
    if (!set.valid()) return Fail(error, CallFailure("SetupDiGetClassDevsA(ROOT)", GetLastError()));
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_ITEMS) return true;
            return Fail(error, CallFailure("SetupDiEnumDeviceInfo", code));
        }
        char id[kMaxNameLength + 1] = {};
        if (!SetupDiGetDeviceInstanceIdA(set.get(), &device, id, sizeof id, nullptr))
            return Fail(error, CallFailure("SetupDiGetDeviceInstanceIdA", GetLastError()));
        const std::string instanceId = id;
        if (!IsPortInstance(instanceId)) continue;
        if (!visit(set.get(), &device, instanceId.substr(kPortsEnumerator.size()))) return false;
    }
}

// Fills the value part of `entry` from the device's hardware key.
void ReadPortValue(HDEVINFO set, SP_DEVINFO_DATA* device, PortEntry* entry) {
    const RegistryKey key(
        SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE));
    entry->withKey = key.valid();
    entry->withValue = false;
    if (!entry->withKey) return;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), "PortName", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return;
    std::string data(size, '\0');
    if (size > 0 && RegQueryValueExA(key.get(), "PortName", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        return;
    data.resize(size);
    entry->withValue = true;
    entry->valueType = type;
    entry->terminated = !IsStringType(type) || (!data.empty() && data.back() == '\0');
    if (IsStringType(type) && entry->terminated) data.pop_back();
    entry->portName = data;
}

}  // namespace

bool RegisterPort(const PortEntry& entry, std::string* error) {
    if (entry.instanceName.empty() || entry.instanceName.find('\\') != std::string::npos)
        return Fail(error, "instance name \"" + entry.instanceName +
                               "\" must be one non-empty path element");
    if (entry.referenceString.find('\\') != std::string::npos)
        return Fail(error, "reference string must not contain a backslash");
    const std::string instanceId = kPortsEnumerator + entry.instanceName;

    const DeviceSet set(SetupDiCreateDeviceInfoList(&kPortsClass, nullptr));
    if (!set.valid())
        return Fail(error, CallFailure("SetupDiCreateDeviceInfoList", GetLastError()));
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoA(set.get(), instanceId.c_str(), &kPortsClass, nullptr, nullptr, 0,
                                  &device))
        return Fail(error,
                    CallFailure("SetupDiCreateDeviceInfoA(" + instanceId + ")", GetLastError()));
    if (!SetupDiRegisterDeviceInfo(set.get(), &device, 0, nullptr, nullptr, nullptr))
        return Fail(error,
                    CallFailure("SetupDiRegisterDeviceInfo(" + instanceId + ")", GetLastError()));

    // The device is in the registry now: a later failure takes it out again so
    // that no half-made port is left for discovery to find.
    // Undoing is best effort; the failure that made it necessary is reported.
    if (CompleteRegistration(set.get(), &device, instanceId, entry, error)) return true;
    SetupDiRemoveDevice(set.get(), &device);
    RemoveInterfaceKeys([&](const std::string& id) { return SameText(id, instanceId); }, nullptr);
    return false;
}

bool UnregisterPort(const std::string& instanceName, std::string* error) {
    const std::string instanceId = kPortsEnumerator + instanceName;
    const DeviceSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set.valid())
        return Fail(error, CallFailure("SetupDiCreateDeviceInfoList", GetLastError()));
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (SetupDiOpenDeviceInfoA(set.get(), instanceId.c_str(), nullptr, 0, &device)) {
        if (!SetupDiRemoveDevice(set.get(), &device))
            return Fail(error,
                        CallFailure("SetupDiRemoveDevice(" + instanceId + ")", GetLastError()));
    } else {
        const DWORD code = GetLastError();
        if (code != ERROR_NO_SUCH_DEVINST)
            return Fail(error, CallFailure("SetupDiOpenDeviceInfoA(" + instanceId + ")", code));
    }
    return RemoveInterfaceKeys([&](const std::string& id) { return SameText(id, instanceId); },
                               error);
}

bool UnregisterAllPorts(std::string* error) {
    std::vector<std::string> names;
    const bool listed = ForEachPortDevice(
        [&](HDEVINFO, SP_DEVINFO_DATA*, const std::string& name) {
            names.push_back(name);
            return true;
        },
        error);
    if (!listed) return false;
    for (const std::string& name : names) {
        if (!UnregisterPort(name, error)) return false;
    }
    return RemoveInterfaceKeys(IsPortInstance, error);
}

std::vector<std::string> RegisteredPorts() {
    std::vector<std::string> names;
    ForEachPortDevice(
        [&](HDEVINFO, SP_DEVINFO_DATA*, const std::string& name) {
            names.push_back(name);
            return true;
        },
        nullptr);
    return names;
}

bool RegisteredPortEntries(std::vector<PortEntry>* entries, std::string* error) {
    entries->clear();
    return ForEachPortDevice(
        [&](HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& name) {
            PortEntry entry;
            entry.instanceName = name;
            ReadPortValue(set, device, &entry);
            InterfaceKey iface;
            if (FindInterfaceKey(kPortsEnumerator + name, &iface, nullptr)) {
                entry.present = IsLinked(iface);
                if (!iface.linkKey.empty()) entry.referenceString = iface.linkKey.substr(1);
            } else {
                entry.present = false;
            }
            entries->push_back(std::move(entry));
            return true;
        },
        error);
}

}  // namespace sim
