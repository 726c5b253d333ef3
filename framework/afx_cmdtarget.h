// CCmdTarget: the root of every class that has a message map.
#pragma once

#include "afx_message_map.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Runs the handler this object's map has for a WM_COMMAND; FALSE when none.
    BOOL OnCmdMsg(UINT id, UINT code);

protected:
    static const afx::MessageMap* GetThisMessageMap();
    virtual const afx::MessageMap* GetMessageMap() const;
};
