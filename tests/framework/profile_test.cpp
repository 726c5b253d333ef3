// The settings store read through CWinApp::GetProfileInt, against the real
// registry of the Wine prefix.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "afx.h"

namespace {

constexpr char kCompany[] = "Kelvrane Profile Test";
constexpr char kApp[] = "ProfileProbe";
// The current user's path that company, application and section "App Data" lead to.
constexpr char kSectionPath[] = "software\\Kelvrane Profile Test\\ProfileProbe\\App Data";

struct KeyContents {
    // 99 rather than 0, so a failed RegQueryInfoKeyA cannot pass as an empty key.
    DWORD subkeys = 99;
    DWORD values = 99;
};

// How many keys and values `key` holds directly.
KeyContents ContentsOf(HKEY key) {
    KeyContents contents;
    ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &contents.subkeys, nullptr, nullptr, &contents.values,
                       nullptr, nullptr, nullptr, nullptr);
    return contents;
}

class ProfileFixture : public ::testing::Test {
protected:
    // Removed before and after, so neither an earlier run nor an earlier test affects a test.
    void SetUp() override { RemoveStore(); }
    void TearDown() override { RemoveStore(); }
    static void RemoveStore() { ::RegDeleteTreeA(HKEY_CURRENT_USER, "software\\Kelvrane Profile Test"); }

    // Creates the section key if needed and writes "COM Port" with the given raw type and bytes,
    // replacing the previous case's value.
    static void Store(DWORD type, const std::vector<uint8_t>& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kSectionPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExA(key, "COM Port", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        ::RegCloseKey(key);
    }

    CWinApp m_app{kApp};
};

TEST_F(ProfileFixture, FirstReadCreatesTheEmptyKeyPathAndGivesTheDefault) {
    m_app.SetRegistryKey(kCompany);
    // With no value stored, the default 0 comes back, and the read still leaves the key path
    // behind.
    EXPECT_EQ(m_app.GetProfileInt("App Data", "COM Port", 0), 0u);
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSectionPath, 0, KEY_READ, &key), ERROR_SUCCESS);
    const KeyContents contents = ContentsOf(key);
    ::RegCloseKey(key);
    EXPECT_EQ(contents.values, 0u) << "reading never writes a value";
    EXPECT_EQ(contents.subkeys, 0u);
}

TEST_F(ProfileFixture, OnlyAWholeDwordIsANumber) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<uint8_t> bytes;
        UINT expected;
    };
    // 7 differs from every stored number, so any case that falls back is told apart from one that
    // reads 3.
    const UINT fallback = 7;
    // Only a four-byte REG_DWORD counts; all bits set must come back as 0xFFFFFFFF, and shorter,
    // string, binary, qword and big-endian values give the fallback.
    const std::vector<Case> cases = {
        {"dword 3", REG_DWORD, {3, 0, 0, 0}, 3},
        {"dword all bits", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
        {"dword of two bytes", REG_DWORD, {3, 0}, fallback},
        {"string", REG_SZ, {'3', 0}, fallback},
        {"binary of four bytes", REG_BINARY, {3, 0, 0, 0}, fallback},
        {"qword", REG_QWORD, {3, 0, 0, 0, 0, 0, 0, 0}, fallback},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 3}, fallback},
    };
    m_app.SetRegistryKey(kCompany);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.type, c.bytes);
        EXPECT_EQ(m_app.GetProfileInt("App Data", "COM Port", static_cast<int>(fallback)), c.expected);
    }
}

TEST_F(ProfileFixture, WithoutARegistryKeyTheDefaultIsReadAndNothingCreated) {
    // SetRegistryKey is never called here, so the default comes back and the company key must not
    // exist.
    EXPECT_EQ(m_app.GetProfileInt("App Data", "COM Port", 5), 5u);
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExA(HKEY_CURRENT_USER, "software\\Kelvrane Profile Test", 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

// The current user's hive redirected, in this process, to an empty key: the
// store finds no "software" there and must not make one.
TEST_F(ProfileFixture, AMissingSoftwareKeyIsNeverCreated) {
    // Kept under the test's company key, so RemoveStore deletes it along with the rest.
    constexpr char kEmptyHive[] = "software\\Kelvrane Profile Test\\Empty hive";
    HKEY hive = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kEmptyHive, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive,
                                nullptr),
              ERROR_SUCCESS);
    // Redirects HKEY_CURRENT_USER, for this process only, to the empty key, which has no
    // "software" subkey.
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, hive), ERROR_SUCCESS);
    m_app.SetRegistryKey(kCompany);
    const UINT value = m_app.GetProfileInt("App Data", "COM Port", 9);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);

    EXPECT_EQ(value, 9u);
    const KeyContents contents = ContentsOf(hive);
    ::RegCloseKey(hive);
    EXPECT_EQ(contents.subkeys, 0u) << "\"software\" or another key was created";
    EXPECT_EQ(contents.values, 0u);
    HKEY stray = nullptr;
    // The section path must not have appeared in the real hive either.
    EXPECT_NE(::RegOpenKeyExA(HKEY_CURRENT_USER, kSectionPath, 0, KEY_READ, &stray), ERROR_SUCCESS)
        << "the store went to the real hive";
    if (stray) ::RegCloseKey(stray);
}

}  // namespace
