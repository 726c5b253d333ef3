// The three failures that end discovery cannot be brought about on a working
// system, so each is injected into one call while every other call reaches the
// real device-setup interface with real ports registered.
#include <cstddef>
#include <string>
#include <vector>

#include "port_discovery.h"
#include "port_fixture.h"

namespace {

using kelvrane::DiscoverSerialPorts;
using kelvrane::DiscoveryCalls;
using kelvrane::DiscoverSerialPortDevices;
using kelvrane::PortDevice;
using kelvrane::PortDeviceDiscovery;
using kelvrane::PortDiscovery;

enum class FailingCall { ClassDevs, EnumInterfaces, DetailSize, DetailFill };

struct Injection {
    FailingCall call;
    DWORD atIndex;  // interface index at which the call fails
    DWORD code;     // last error it leaves
};

// What the replaced calls see and count; one discovery runs at a time.
Injection g_injection;
DWORD g_index;
int g_setsOpened, g_setsDestroyed, g_keysOpened, g_keysClosed;

bool FailsNow(FailingCall call) {
    return g_injection.call == call && g_injection.atIndex == g_index;
}

HDEVINFO WINAPI GetClassDevs(const GUID* cls, PCSTR enumerator, HWND parent, DWORD flags) {
    if (FailsNow(FailingCall::ClassDevs)) {
        SetLastError(g_injection.code);
        return INVALID_HANDLE_VALUE;
    }
    HDEVINFO set = SetupDiGetClassDevsA(cls, enumerator, parent, flags);
    if (set != INVALID_HANDLE_VALUE) ++g_setsOpened;
    return set;
}

BOOL WINAPI EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* cls, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA iface) {
    g_index = index;
    if (FailsNow(FailingCall::EnumInterfaces)) {
        SetLastError(g_injection.code);
        return FALSE;
    }
    return SetupDiEnumDeviceInterfaces(set, device, cls, index, iface);
}

BOOL WINAPI GetDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA iface,
                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                      PSP_DEVINFO_DATA device) {
    if (FailsNow(detail == nullptr ? FailingCall::DetailSize : FailingCall::DetailFill)) {
        SetLastError(g_injection.code);
        return FALSE;
    }
    return SetupDiGetDeviceInterfaceDetailA(set, iface, detail, size, required, device);
}

HKEY WINAPI OpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile,
                          DWORD keyType, REGSAM access) {
    HKEY key = SetupDiOpenDevRegKey(set, device, scope, profile, keyType, access);
    if (key != INVALID_HANDLE_VALUE) ++g_keysOpened;
    return key;
}

LSTATUS WINAPI CloseKey(HKEY key) {
    ++g_keysClosed;
    return RegCloseKey(key);
}

BOOL WINAPI DestroySet(HDEVINFO set) {
    ++g_setsDestroyed;
    return SetupDiDestroyDeviceInfoList(set);
}

// The names found with the injection, by DiscoverSerialPorts or, with
// `devices`, by DiscoverSerialPortDevices, which walks the ports the same way.
PortDiscovery DiscoverWith(const Injection& injection, bool devices = false) {
    g_injection = injection;
    g_index = 0;
    g_setsOpened = g_setsDestroyed = g_keysOpened = g_keysClosed = 0;
    DiscoveryCalls calls;
    calls.getClassDevs = GetClassDevs;
    calls.enumDeviceInterfaces = EnumInterfaces;
    calls.getDeviceInterfaceDetail = GetDetail;
    calls.openDevRegKey = OpenDevRegKey;
    calls.closeKey = CloseKey;
    calls.destroyDeviceInfoList = DestroySet;
    if (!devices) return DiscoverSerialPorts(calls);
    const PortDeviceDiscovery found = DiscoverSerialPortDevices(calls);
    PortDiscovery names;
    for (const PortDevice& port : found.ports) names.names.push_back(port.portName);
    names.error = found.error;
    return names;
}

using DiscoveryFailureTest = NoPortsFixture;

TEST_F(DiscoveryFailureTest, EndsWithTheFailingCallsTextKeepingNamesFoundBefore) {
    ASSERT_NO_FATAL_FAILURE(Register({Port("A", "COM51"), Port("B", "COM52"), Port("C", "COM53")}));
    const PortDiscovery all = DiscoverSerialPorts();
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.names.size(), 3u);

    struct Case {
        const char* what;
        Injection injection;
        const char* error;
        size_t namesKept;
    };
    const Case cases[] = {
        {"device set", {FailingCall::ClassDevs, 0, 8}, "SetupDiGetClassDevs failed. (err=8)", 0},
        {"first enumeration step",
         {FailingCall::EnumInterfaces, 0, 0x6f8},
         "SetupDiEnumDeviceInterfaces failed. (err=6f8)",
         0},
        {"later enumeration step",
         {FailingCall::EnumInterfaces, 2, 0xe000020b},
         "SetupDiEnumDeviceInterfaces failed. (err=e000020b)",
         2},
        {"detail size",
         {FailingCall::DetailSize, 1, ERROR_INVALID_PARAMETER},
         "SetupDiGetDeviceInterfaceDetail failed. (err=57)",
         1},
        {"detail record",
         {FailingCall::DetailFill, 2, ERROR_INVALID_USER_BUFFER},
         "SetupDiGetDeviceInterfaceDetail failed. (err=6f8)",
         2},
        {"no failure", {FailingCall::ClassDevs, 99, 0}, "", 3},
    };
    for (const Case& c : cases) {
      for (const bool devices : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (devices ? ", with the devices' IDs" : ""));
        const PortDiscovery found = DiscoverWith(c.injection, devices);

        EXPECT_EQ(found.error, c.error);
        EXPECT_EQ(found.names, std::vector<std::string>(
                                   all.names.begin(),
                                   all.names.begin() + static_cast<std::ptrdiff_t>(c.namesKept)));
        EXPECT_EQ(g_setsDestroyed, g_setsOpened);
        EXPECT_EQ(g_keysClosed, g_keysOpened);
        EXPECT_EQ(g_keysOpened, static_cast<int>(c.namesKept));
      }
    }
}

// A port is skipped on several paths after its key was opened; none may keep
// the key open.
TEST_F(DiscoveryFailureTest, ClosesTheKeyOfEverySkippedPort) {
    ASSERT_NO_FATAL_FAILURE(
        Register({WithType(Port("A", "COM54"), REG_BINARY), WithoutValue(Port("B", "COM55")),
                  WithType(Port("C", "COM56"), REG_EXPAND_SZ),
                  Unterminated(Port("D", std::string(256, 'D'))), WithoutKey(Port("E", "COM57"))}));

    const PortDiscovery found = DiscoverWith({FailingCall::ClassDevs, 99, 0});

    EXPECT_EQ(found.error, "");
    EXPECT_TRUE(found.names.empty());
    EXPECT_EQ(g_keysOpened, 4);
    EXPECT_EQ(g_keysClosed, g_keysOpened);
    EXPECT_EQ(g_setsDestroyed, 1);
}

}  // namespace
