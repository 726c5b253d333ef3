// Catches the message boxes that code under test opens on this thread, the
// way Wine's own user32 tests do: a thread-local WH_CBT hook sees each box as
// it is activated, reads it and answers it, so the code goes on.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct CaughtMessageBox {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
};

class MessageBoxCatcher {
public:
    // Answers every box with `answer` (IDOK, IDNO, ...). `whileShown`, when
    // given, runs inside the box's own message loop before it is answered.
    explicit MessageBoxCatcher(int answer = IDOK, std::function<void(HWND box)> whileShown = {});
    ~MessageBoxCatcher();
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    const std::vector<CaughtMessageBox>& Seen() const { return m_seen; }

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK OnAnswerTimer(HWND box, UINT, UINT_PTR id, DWORD);

    HHOOK m_hook = nullptr;
    int m_answer;
    std::function<void(HWND)> m_whileShown;
    std::vector<CaughtMessageBox> m_seen;
    MessageBoxCatcher* m_previous = nullptr;
};

}  // namespace testing_support
