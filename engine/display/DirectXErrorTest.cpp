/*
 * Checks the messages and codes carried by the DirectInput and DirectDraw exceptions, and the
 * tables that supply the names. Two helpers turn a throw into a plain value, so one parameterised
 * test can cover both families with rows of code, context and expected text. The table tests then
 * check sizes, the order of rows and the uniqueness of the DirectDraw codes, and a last test
 * follows a message into the log file.
 */
#include "engine/display/DirectXError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/display/Exception.h"
#include "engine/platform/DebugLog.h"
#include "host/DirectXCodes.h"
#include "host/testing/HostTestSupport.h"

namespace {

// What a caught exception carried. The code is kept beside the text because an unknown code gives
// an empty message and could not be told from it.
struct Thrown {
    std::string message;
    HRESULT code = 0;
};

// Catches only the DirectInput exception; one of another type passes through and fails the test,
// so the type is checked along with the text.
Thrown CatchInput(const char* context, HRESULT code) {
    try {
        ThrowDirectInputError(context, code);
    } catch (const Vendral::CDirectInputException& e) {
        return {e.what(), e.m_code};
    }
    return {};
}

Thrown CatchDraw(const char* context, HRESULT code) {
    try {
        ThrowDirectDrawError(context, code);
    } catch (const Vendral::CDirectDrawException& e) {
        return {e.what(), e.m_code};
    }
    return {};
}

// The code is unsigned so that literals such as 0x8007001E, too large for a signed 32-bit value,
// fit in the braces without narrowing.
struct NameCase {
    bool input;
    std::uint32_t code;
    const char* context;
    const char* message;
};

class DirectXErrorTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DirectXErrorTest, NamesTheCodeAndTheContext) {
    const NameCase& c = GetParam();
    // Back to the signed type the functions take; the bit pattern stays the same.
    HRESULT code = static_cast<HRESULT>(c.code);
    Thrown t = c.input ? CatchInput(c.context, code) : CatchDraw(c.context, code);
    // Compares the whole text, including the line feed that ends each non-empty message.
    EXPECT_EQ(t.message, c.message);
    // The code must arrive unchanged even when no name was found for it.
    EXPECT_EQ(t.code, code);
}

// Two cases look alike but differ: 0x80040206 has a row with an empty name and gives "Direct Input
// () : X", while 0x12345678 has no row and gives an empty message. Code 0 is a success value, yet
// it is thrown and named like the others.
INSTANTIATE_TEST_SUITE_P(
    Examples, DirectXErrorTest,
    ::testing::Values(NameCase{true, 0x8007001Eu, "X", "Direct Input (DIERR_INPUTLOST) : X\n"},
                      // Shared codes: the last row with the code names it.
                      NameCase{true, 0x80070002u, "X", "Direct Input (DIERR_OBJECTNOTFOUND) : X\n"},
                      NameCase{true, 0x80070005u, "DXDispatch, cannot acquire keyboard",
                               "Direct Input (DIERR_HANDLEEXISTS) : DXDispatch, cannot acquire keyboard\n"},
                      NameCase{true, 0x80040206u, "X", "Direct Input () : X\n"},
                      NameCase{true, 0x12345678u, "X", ""},
                      NameCase{true, 0, "X", "Direct Input (DI_OK) : X\n"},
                      NameCase{false, static_cast<std::uint32_t>(DDERR_SURFACELOST),
                               "CDirectDrawWindow::Flip",
                               "Direct Draw (DDERR_SURFACELOST) : CDirectDrawWindow::Flip\n"},
                      NameCase{false, 0x80004005u, "CDirectDraw::Driver",
                               "Direct Draw (DDERR_GENERIC) : CDirectDraw::Driver\n"},
                      // The COM codes among the DirectDraw failures keep their COM values.
                      NameCase{false, 0x80070057u, "Z", "Direct Draw (DDERR_INVALIDPARAMS) : Z\n"},
                      NameCase{false, 0x8007000Eu, "Z", "Direct Draw (DDERR_OUTOFMEMORY) : Z\n"},
                      NameCase{false, 0x80004001u, "Z", "Direct Draw (DDERR_UNSUPPORTED) : Z\n"},
                      NameCase{false, 0x800401F0u, "Z", "Direct Draw (DDERR_NOTINITIALIZED) : Z\n"},
                      NameCase{false, static_cast<std::uint32_t>(D3DERR_NOTINBEGINSTATEBLOCK), "Y",
                               "Direct Draw (D3DERR_NOTINBEGINSTATEBLOCK) : Y\n"},
                      NameCase{false, 0x12345678u, "Y", ""}));

TEST(DirectXErrorTablesTest, TablesHaveTheirRowsInOrder) {
    auto input = DirectInputErrorNames();
    // Fatal on a wrong size, because the fixed indexes below would otherwise read past the end.
    ASSERT_EQ(input.size(), 30u);
    EXPECT_STREQ(input.front().name, "DI_OK");
    EXPECT_STREQ(input[27].name, "");
    EXPECT_EQ(input[27].code, static_cast<HRESULT>(0x80040206u));
    EXPECT_STREQ(input.back().name, "DIERR_EFFECTPLAYING");

    auto draw = DirectDrawErrorNames();
    ASSERT_EQ(draw.size(), 190u);
    EXPECT_STREQ(draw.front().name, "DD_OK");
    // Rows 110 and 111 are the seam between the DDERR and the D3DERR names, so a row added or lost
    // before it shows up here.
    EXPECT_STREQ(draw[110].name, "DDERR_XALIGN");
    EXPECT_STREQ(draw[111].name, "D3DERR_BADMAJORVERSION");
    EXPECT_STREQ(draw.back().name, "D3DERR_NOTINBEGINSTATEBLOCK");
}

// The DirectInput table has shared codes, where the last row wins; here no two rows may share one,
// so each name can be reached.
TEST(DirectXErrorTablesTest, EveryDirectDrawCodeHasItsOwnName) {
    std::set<HRESULT> codes;
    for (const DirectXErrorName& row : DirectDrawErrorNames()) {
        // insert reports false in its second member when the code was already in the set.
        EXPECT_TRUE(codes.insert(row.code).second) << row.name << " shares its code";
        EXPECT_EQ(CatchDraw("C", row.code).message, std::string("Direct Draw (") + row.name + ") : C\n");
    }
}

TEST(DirectXErrorTablesTest, LoggedFailureIsALineAndAnEmptyLine) {
    CTempDir dir;
    std::string path = dir / "Report.log";
    ASSERT_TRUE(DebugLogOpen(path.c_str(), true, false));
    // Whatever the log holds right after opening is remembered and cut off later, so only the text
    // written below is compared.
    std::string before = CTempDir::Read(path);
    try {
        ThrowDirectDrawError("CDirectDrawWindow::Flip", DDERR_SURFACELOST);
    } catch (const std::exception& e) {
        DebugLogWrite(e.what());
    }
    DebugLogOpen(nullptr, false, false);
    // The message brings its own line feed and the log adds another, which leaves an empty line
    // after the text.
    EXPECT_EQ(CTempDir::Read(path).substr(before.size()),
              "Direct Draw (DDERR_SURFACELOST) : CDirectDrawWindow::Flip\n\n");
}

} // namespace
