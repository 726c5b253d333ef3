#include "afx_cmdtarget.h"

const afx::MessageMap* CCmdTarget::GetThisMessageMap() {
    static const afx::MessageMapEntry entries[] = {{0, 0, 0, nullptr, nullptr, nullptr, nullptr}};
    static const afx::MessageMap map = {nullptr, entries};
    return &map;
}

const afx::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const afx::MessageMapEntry* entry = afx::FindEntry(GetMessageMap(), WM_COMMAND, code, id);
    if (entry == nullptr || entry->onVoid == nullptr) return FALSE;
    (this->*entry->onVoid)();
    return TRUE;
}
