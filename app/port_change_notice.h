// Telling the dialog when serial ports come and go. Windows sends every
// top-level window WM_DEVICECHANGE with DBT_DEVNODES_CHANGED when devices
// change; the arrival and removal of a serial port interface reach only a
// window that registered for the ports' interface class.
#pragma once

#include <windows.h>

class PortChangeNotice {
public:
    PortChangeNotice() = default;
    PortChangeNotice(const PortChangeNotice&) = delete;
    PortChangeNotice& operator=(const PortChangeNotice&) = delete;
    ~PortChangeNotice() { Unregister(); }

    // Asks for WM_DEVICECHANGE to `window` when a serial port interface
    // arrives or goes; false (with the last error set) when the system refuses.
    bool Register(HWND window);
    void Unregister();
    bool Registered() const { return m_handle != nullptr; }

private:
    HDEVNOTIFY m_handle = nullptr;
};

// Whether a WM_DEVICECHANGE says that the set of serial ports may have
// changed: devices changed, or a serial port (its interface, or the port
// itself) arrived or went.
bool IsPortChange(WPARAM event, LPARAM data);
