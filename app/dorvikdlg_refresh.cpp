// The main dialog's port list follows the hardware: it is discovered again
// when the user opens it and when Windows reports that devices changed, so a
// USB UART plugged in after start-up shows up without a restart. Only the
// device-setup interface is asked; no port is opened or sent anything.
#include <string>

#include "dorvikdlg.h"

namespace {

// The index of the entry whose text is exactly `text` (same case), or CB_ERR.
LRESULT FindEntryExactly(CWnd* combo, const std::string& text) {
    const LRESULT count = combo->SendMessage(CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        const WPARAM index = static_cast<WPARAM>(i);
        const LRESULT length = combo->SendMessage(CB_GETLBTEXTLEN, index);
        if (length < 0 || static_cast<size_t>(length) != text.size()) continue;
        std::string entry(static_cast<size_t>(length) + 1, '\0');
        combo->SendMessage(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&entry[0]));
        entry.resize(static_cast<size_t>(length));
        if (entry == text) return i;
    }
    return CB_ERR;
}

}  // namespace

void CDorvikDlg::OnCbnDropdownPortList() { RefreshPortList(); }

LRESULT CDorvikDlg::OnDeviceChange(WPARAM event, LPARAM data) {
    if (IsPortChange(event, data)) RefreshPortList();
    // Never stands in the way of a device's removal.
    return TRUE;
}

void CDorvikDlg::OnDestroy() { m_portChangeNotice.Unregister(); }

void CDorvikDlg::RefreshPortList() {
    // While Connected the list is greyed out and the port in use keeps its
    // name in the field; the change is applied on Disconnect.
    if (m_bConnected) {
        m_bPortListStale = true;
        return;
    }
    m_bPortListStale = false;
    const kelvrane::PortDiscovery found = kelvrane::DiscoverSerialPorts(m_discoveryCalls);
    // A half-finished list would drop ports that are still there, and a
    // message box on every opening of the list would be worse than an old list.
    if (!found.error.empty()) return;

    CWnd* portList = GetDlgItem(IDC_PORT_LIST);
    CString text;
    portList->GetWindowText(text);
    // Where the user is typing, so that a port arriving meanwhile does not
    // move the caret under their hands.
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    portList->SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&selectionStart),
                          reinterpret_cast<LPARAM>(&selectionEnd));
    ReplacePortListEntries(found.names);
    // Selecting an entry writes its text into the field, so only an entry
    // that reads exactly like the text is selected; anything else (a name the
    // user is typing, a port that went away) stays in the field as it was.
    const LRESULT entry = text.IsEmpty() ? CB_ERR : FindEntryExactly(portList, text.str());
    if (entry != CB_ERR) {
        portList->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(entry));
    } else {
        portList->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(-1));
        portList->SetWindowText(text);
    }
    portList->SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(selectionStart, selectionEnd));
}
