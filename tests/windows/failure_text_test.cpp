#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>

#include "platform/os_error.h"
#include "platform/windows/failure_text.h"

namespace vantrel::platform::windows {
namespace {

// Wine's wording differs from Windows', so only the shape and the code are asserted.
TEST(FailureText, SystemMessageThenTheCodeInUpperCaseHex) {
    const struct {
        std::uint32_t code;
        const char* hex;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "0x00000005"},
        {ERROR_FILE_NOT_FOUND, "0x00000002"},
        {static_cast<std::uint32_t>(E_ACCESSDENIED), "0x80070005"},
        {static_cast<std::uint32_t>(E_NOTIMPL), "0x80004001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto message = system_message(c.code);
        ASSERT_TRUE(message.has_value());
        ASSERT_FALSE(message->empty());
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message->back()))) << *message;
        EXPECT_EQ(failure_text(c.code), *message + " (" + c.hex + ")");
    }
}

TEST(FailureText, CodeAloneWhenTheSystemHasNoMessage) {
    EXPECT_FALSE(system_message(0xE0001234u).has_value());
    EXPECT_EQ(failure_text(0xE0001234u), "0xE0001234");
    EXPECT_EQ(failure_text(0x0000ABCDu), "0x0000ABCD");
}

TEST(FailureText, LastErrorOfTheThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(last_failure_text(), failure_text(ERROR_ACCESS_DENIED));
}

TEST(OsError, CarriesTheSystemMessageAndTheDecimalCode) {
    const IoError error = io_error_from_os(ERROR_ACCESS_DENIED);
    EXPECT_EQ(error.os_code(), 5);
    EXPECT_EQ(error.text(), *system_message(ERROR_ACCESS_DENIED) + " (os error 5)");
    EXPECT_EQ(AppError::io(error).display(), "IO error: " + error.text());
}

TEST(OsError, UnknownCodeKeepsItsHexForm) {
    EXPECT_EQ(io_error_from_os(0x2345678).text(), "0x02345678 (os error 36984440)");
}

}  // namespace
}  // namespace vantrel::platform::windows
