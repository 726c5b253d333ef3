#include "port_change_notice.h"

#include <windows.h>
#include <dbt.h>

#include <cstring>

#include "port_discovery.h"

bool PortChangeNotice::Register(HWND window) {
    Unregister();
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kelvrane::kSerialPortInterfaceClass;
    m_handle = ::RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return m_handle != nullptr;
}

void PortChangeNotice::Unregister() {
    if (m_handle == nullptr) return;
    ::UnregisterDeviceNotification(m_handle);
    m_handle = nullptr;
}

bool IsPortChange(WPARAM event, LPARAM data) {
    if (event == DBT_DEVNODES_CHANGED) return true;
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) return false;
    // Windows also tells every top-level window when a COM port itself comes or goes.
    if (header->dbch_devicetype == DBT_DEVTYP_PORT) return true;
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A))
        return false;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
    return ::IsEqualGUID(device->dbcc_classguid, kelvrane::kSerialPortInterfaceClass) != FALSE;
}
