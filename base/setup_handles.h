// Owners of the two handles that reading the device-setup registry opens: a
// SetupAPI device set and a registry key, each released on every path. The
// release call can be given, so that tests can count or fail it.
#pragma once

#include <windows.h>
#include <setupapi.h>

namespace kelvrane {

class DeviceSet {
public:
    using Destroy = decltype(&SetupDiDestroyDeviceInfoList);

    explicit DeviceSet(HDEVINFO handle, Destroy destroy = &SetupDiDestroyDeviceInfoList)
        : handle_(handle), destroy_(destroy) {}
    ~DeviceSet() {
        if (valid()) destroy_(handle_);
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return handle_; }

private:
    HDEVINFO handle_;
    Destroy destroy_;
};

class RegistryKey {
public:
    using Close = decltype(&RegCloseKey);

    RegistryKey() = default;
    explicit RegistryKey(HKEY handle, Close close = &RegCloseKey) : handle_(handle), close_(close) {}
    ~RegistryKey() {
        if (valid()) close_(handle_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // SetupDiOpenDevRegKey reports a key it could not open with the
    // invalid-handle value.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HKEY get() const { return handle_; }
    // Where a call that opens a key (RegOpenKeyEx and its kin) puts it; only
    // for a key that holds none yet.
    HKEY* receive() { return &handle_; }

private:
    HKEY handle_ = nullptr;
    Close close_ = &RegCloseKey;
};

}  // namespace kelvrane
