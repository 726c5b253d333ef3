// Message maps: a constant table per class that routes a window message or a
// control notification to a member function. A class's table names its base
// class's table, so lookups walk from the most derived class down.
#pragma once

#include <windows.h>

class CCmdTarget;

namespace afx {

using VoidHandler = void (CCmdTarget::*)();
using SysCommandHandler = void (CCmdTarget::*)(UINT, LPARAM);
using DragIconHandler = HCURSOR (CCmdTarget::*)();
// A message whose parameters the handler reads itself; its result is the message's.
using MessageHandler = LRESULT (CCmdTarget::*)(WPARAM, LPARAM);

// One routing entry; exactly one of the handler members is set, the one whose
// signature the message needs.
struct MessageMapEntry {
    UINT message;
    UINT code;  // notification code for WM_COMMAND entries
    UINT id;    // control or command identifier for WM_COMMAND entries
    VoidHandler onVoid;
    SysCommandHandler onSysCommand;
    DragIconHandler onQueryDragIcon;
    MessageHandler onMessage;
};

struct MessageMap {
    const MessageMap* (*base)();
    const MessageMapEntry* entries;  // ends with an entry whose message is 0
};

// The entry for `message` (and for WM_COMMAND, `code` and `id`) in `map` or
// its bases, or nullptr.
const MessageMapEntry* FindEntry(const MessageMap* map, UINT message, UINT code, UINT id);

}  // namespace afx

#define DECLARE_MESSAGE_MAP()                                    \
protected:                                                       \
    static const ::afx::MessageMap* GetThisMessageMap();         \
    const ::afx::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
    const ::afx::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::afx::MessageMap* theClass::GetThisMessageMap() {                           \
        using ThisClass [[maybe_unused]] = theClass;                                   \
        using TheBaseClass = baseClass;                                                \
        static const ::afx::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                       \
            {0, 0, 0, nullptr, nullptr, nullptr, nullptr}                       \
        };                                                                      \
        static const ::afx::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                            \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, (id), static_cast<::afx::VoidHandler>(memberFxn), nullptr, nullptr, nullptr},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, (id), static_cast<::afx::VoidHandler>(memberFxn), nullptr, nullptr, nullptr},
#define ON_CBN_DROPDOWN(id, memberFxn) \
    {WM_COMMAND, CBN_DROPDOWN, (id), static_cast<::afx::VoidHandler>(memberFxn), nullptr, nullptr, nullptr},
#define ON_MESSAGE(message, memberFxn) \
    {(message), 0, 0, nullptr, nullptr, nullptr, static_cast<::afx::MessageHandler>(memberFxn)},
#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0, static_cast<::afx::VoidHandler>(&ThisClass::OnPaint), nullptr, nullptr, nullptr},
#define ON_WM_DESTROY() \
    {WM_DESTROY, 0, 0, static_cast<::afx::VoidHandler>(&ThisClass::OnDestroy), nullptr, nullptr, nullptr},
#define ON_WM_SYSCOMMAND()                                                            \
    {WM_SYSCOMMAND, 0, 0, nullptr, static_cast<::afx::SysCommandHandler>(&ThisClass::OnSysCommand), \
     nullptr, nullptr},
#define ON_WM_QUERYDRAGICON()            \
    {WM_QUERYDRAGICON, 0, 0, nullptr, nullptr, \
     static_cast<::afx::DragIconHandler>(&ThisClass::OnQueryDragIcon), nullptr},
