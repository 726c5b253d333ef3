// The main dialog's block-writes flag across connects, from inside its own
// process, against the simulated USB UART: a connect whose chip probe fails
// leaves the flag off, whatever an earlier connect's probe found.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dorvikdlg.h"
#include "message_box_catcher.h"
#include "sim_port_fixture.h"

namespace {

// The main dialog, with a script run from its own message loop once
// start-up is over; the script ends the dialog.
class ScriptedMainDialog : public CDorvikDlg {
public:
    explicit ScriptedMainDialog(std::function<void(ScriptedMainDialog&)> script)
        : m_script(std::move(script)) {}

    BOOL BlockWrites() const { return m_bBlockWrites; }
    bool Connected() const { return m_bConnected; }
    void PressConnect() { SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED)); }
    void TypePortName(const char* name) { ::SetDlgItemTextA(m_hWnd, IDC_PORT_LIST, name); }

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CDorvikDlg::OnInitDialog();
        s_current = this;
        ::SetTimer(m_hWnd, 1, 10, &ScriptedMainDialog::OnTimer);
        return result;
    }

private:
    static void CALLBACK OnTimer(HWND window, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(window, id);
        s_current->m_script(*s_current);
        s_current->EndDialog(IDCANCEL);
    }

    static ScriptedMainDialog* s_current;
    std::function<void(ScriptedMainDialog&)> m_script;
};

ScriptedMainDialog* ScriptedMainDialog::s_current = nullptr;

class BlockWritesTest : public testsupport::SimPortTest {
protected:
    BlockWritesTest() : SimPortTest("COM75") {}
};

struct SecondProbeCase {
    const char* what;
    sim::Mode mode;
    std::uint16_t chip;
    const char* message;  // the box the second connect shows; nullptr: none
};

TEST_F(BlockWritesTest, AProbeThatFailsOrFindsAnotherChipTurnsBlockWritesOff) {
    const SecondProbeCase cases[] = {
        {"the probe is refused", sim::Mode::Refuse, 0x0003, "Error in Reading from USB_UART Reg!"},
        {"the chip answers 0x0100", sim::Mode::Normal, 0x0100, nullptr},
    };
    for (const SecondProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(sim::Mode::Normal, 0x0003);
        BOOL first = FALSE;
        BOOL second = TRUE;
        bool connectedAgain = false;
        testing_support::MessageBoxCatcher catcher;
        ScriptedMainDialog dialog([&](ScriptedMainDialog& self) {
            self.TypePortName(PortName().c_str());
            self.PressConnect();
            first = self.BlockWrites();
            self.PressConnect();  // disconnects
            Configure(c.mode, c.chip);
            self.PressConnect();
            second = self.BlockWrites();
            connectedAgain = self.Connected();
            self.PressConnect();
        });
        AfxGetApp()->m_pMainWnd = &dialog;
        dialog.DoModal();
        AfxGetApp()->m_pMainWnd = nullptr;

        EXPECT_EQ(first, TRUE) << "the first probe reads 0x0003";
        EXPECT_EQ(second, FALSE);
        EXPECT_TRUE(connectedAgain) << "a failed probe still connects";
        if (c.message) {
            ASSERT_EQ(catcher.Seen().size(), 1u);
            EXPECT_EQ(catcher.Seen()[0].text, c.message);
        } else {
            EXPECT_TRUE(catcher.Seen().empty());
        }
    }
}

}  // namespace
