#include "resource_module.h"

namespace resource_check {

std::string WindowsErrorText(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length != 0 && text != nullptr) {
        std::string systemText(text, length);
        while (!systemText.empty() && (systemText.back() == '\n' || systemText.back() == '\r'))
            systemText.pop_back();
        message += ": " + systemText;
    }
    if (text != nullptr)
        LocalFree(text);
    return message;
}

ResourceModule::~ResourceModule()
{
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

bool ResourceModule::Open(const std::string& path, std::string* error)
{
    // As data and as an image resource: nothing of the file runs, and a file
    // built for another machine type opens as well as one built for this one.
    m_module = LoadLibraryExA(path.c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (m_module == nullptr) {
        *error = "cannot open " + path + " as data: " + WindowsErrorText(GetLastError());
        return false;
    }
    return true;
}

bool ResourceModule::Read(LPCSTR type, WORD id, std::vector<std::uint8_t>* bytes,
                          std::string* error) const
{
    const std::string what = "resource " + std::to_string(id) + " of type " +
                             std::to_string(reinterpret_cast<ULONG_PTR>(type));
    HRSRC found = FindResourceA(m_module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) {
        *error = what + " not found: " + WindowsErrorText(GetLastError());
        return false;
    }
    const DWORD size = SizeofResource(m_module, found);
    HGLOBAL loaded = LoadResource(m_module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        *error = what + " cannot be loaded: " + WindowsErrorText(GetLastError());
        return false;
    }
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->assign(first, first + size);
    return true;
}

}  // namespace resource_check
