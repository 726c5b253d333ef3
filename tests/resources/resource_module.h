// An executable opened as data, so that its resources can be read whatever
// its machine type: the 32-bit program cannot run here, but its resources can
// still be looked at from a 64-bit process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace resource_check {

// The system's own text for a Windows error code, with the code itself.
std::string WindowsErrorText(DWORD code);

class ResourceModule {
public:
    ResourceModule() = default;
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;
    ~ResourceModule();

    // Maps `path` as a data file; false with the reason in *error when it cannot.
    bool Open(const std::string& path, std::string* error);
    HMODULE Handle() const { return m_module; }

    // A copy of resource `id` of `type`; false with the reason in *error when
    // the executable does not carry it.
    bool Read(LPCSTR type, WORD id, std::vector<std::uint8_t>* bytes, std::string* error) const;

private:
    HMODULE m_module = nullptr;
};

}  // namespace resource_check
