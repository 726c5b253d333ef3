#include "afx_app.h"

#include "module_path.h"

#include <string>

namespace {

CWinApp* g_app = nullptr;

CString ExecutableBaseName() {
    std::string name = kelvrane::ModulePath();
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return CString(name);
}

// Closes a registry key when it goes out of scope.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (m_key) ::RegCloseKey(m_key);
    }
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

bool CreateSubKey(HKEY parent, const char* name, RegKey& key) {
    DWORD disposition = 0;
    return ::RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE | KEY_READ, nullptr, key.out(), &disposition) == ERROR_SUCCESS;
}

}  // namespace

CWinApp::CWinApp(const char* appName) {
    g_app = this;
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
    MSG msg{};
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char* key) {
    m_registryKey = key;
    m_pszRegistryKey = m_registryKey;
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) {
    const UINT fallback = static_cast<UINT>(defaultValue);
    if (m_pszRegistryKey == nullptr || m_pszAppName == nullptr) return fallback;
    RegKey software;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_WRITE | KEY_READ, software.out()) !=
        ERROR_SUCCESS)
        return fallback;
    RegKey company;
    RegKey application;
    RegKey sectionKey;
    if (!CreateSubKey(software.get(), m_pszRegistryKey, company) ||
        !CreateSubKey(company.get(), m_pszAppName, application) ||
        !CreateSubKey(application.get(), section, sectionKey))
        return fallback;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG status = ::RegQueryValueExA(sectionKey.get(), entry, nullptr, &type,
                                           reinterpret_cast<BYTE*>(&value), &size);
    // Only a whole DWORD is a number: a shorter value, one of another type or
    // one too long for four bytes reads as absent.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return fallback;
    return value;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return ::LoadIconA(m_hInstance ? m_hInstance : ::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
}

void CWinApp::OnHelp() {
    // The program ships no help file, so there is nothing to open.
}

int CWinApp::Main(HINSTANCE instance) {
    m_hInstance = instance;
    if (m_appName.IsEmpty()) m_appName = ExecutableBaseName();
    m_pszAppName = m_appName;
    if (!InitInstance()) return ExitInstance();
    return Run();
}

CWinApp* AfxGetApp() { return g_app; }

int AfxMessageBox(const char* text, UINT type, UINT) {
    CWinApp* app = AfxGetApp();
    HWND owner = nullptr;
    if (app && app->m_pMainWnd && ::IsWindow(app->m_pMainWnd->m_hWnd)) owner = app->m_pMainWnd->m_hWnd;
    const char* caption = app && app->m_pszAppName ? app->m_pszAppName : "";
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    return ::MessageBoxA(owner, text, caption, type);
}

void AfxEnableControlContainer() {}
