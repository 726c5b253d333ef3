// Where the main dialog draws its icon while minimised: centred in the client
// area, the spare pixel of an odd difference before the icon, and truncated
// towards zero when the client area is smaller than the icon.
#pragma once

#include <windows.h>

inline int MinimisedIconOffset(int clientSize, int iconSize) { return (clientSize - iconSize + 1) / 2; }

inline POINT MinimisedIconOrigin(const RECT& client, SIZE icon) {
    return POINT{MinimisedIconOffset(client.right - client.left, icon.cx),
                 MinimisedIconOffset(client.bottom - client.top, icon.cy)};
}
