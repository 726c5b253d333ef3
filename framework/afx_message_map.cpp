#include "afx_message_map.h"

namespace afx {

const MessageMapEntry* FindEntry(const MessageMap* map, UINT message, UINT code, UINT id) {
    for (; map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->message != 0; ++entry) {
            if (entry->message != message) continue;
            if (message == WM_COMMAND && (entry->code != code || entry->id != id)) continue;
            return entry;
        }
    }
    return nullptr;
}

}  // namespace afx
