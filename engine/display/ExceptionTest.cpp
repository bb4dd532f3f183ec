/*
 * Throws the engine's exception types and checks what a handler gets back: the message through
 * std::exception, the HRESULT through the DirectX base type. The tests also cover which handlers
 * match, copying, and construction from a null message.
 */
#include "engine/display/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(ExceptionTest, EveryTypeIsCaughtAsStdExceptionWithItsMessage) {
    std::vector<std::function<void()>> throwers = {
        [] { throw Vendral::CException("plain"); },
        [] { throw Vendral::CDirectXException("directx", E_FAIL); },
        [] { throw Vendral::CDirectInputException("input", E_FAIL); },
        [] { throw Vendral::CDirectDrawException("draw", E_FAIL); },
    };
    const char* messages[] = {"plain", "directx", "input", "draw"};
    for (std::size_t i = 0; i < throwers.size(); ++i) {
        try {
            throwers[i]();
            // Reached only if the thrower returned; the failure is recorded without leaving the
            // loop, so the remaining types are still tried.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), messages[i]);
        }
    }
}

TEST(ExceptionTest, DerivedTypeCaughtAsItsBaseKeepsTheCode) {
    const HRESULT code = static_cast<HRESULT>(0x887601C2u);
    try {
        // The two handlers below are for sibling types: the first must not match, and the second
        // matches through inheritance.
        throw Vendral::CDirectDrawException("lost", code);
    } catch (const Vendral::CDirectInputException&) {
        FAIL() << "a DirectDraw failure is no DirectInput one";
    } catch (const Vendral::CDirectXException& e) {
        EXPECT_EQ(e.m_code, code);
        EXPECT_STREQ(e.what(), "lost");
    }
    // Copies keep message and code: the types are thrown by value.
    Vendral::CDirectInputException original("input", E_INVALIDARG);
    Vendral::CDirectInputException copy = original;
    EXPECT_EQ(copy.m_code, E_INVALIDARG);
    EXPECT_EQ(std::string(copy.what()), "input");
    EXPECT_STREQ(Vendral::CException(nullptr).what(), "");
}

} // namespace
