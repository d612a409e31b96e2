/*
 * Checks the boundary text twice: format_boundary against fixed numbers, then make_boundary
 * against the running process's id and the monotonic clock. The clock is read before the first
 * boundary is made, so the time held in its last eight digits can be bounded from below.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "upload/boundary.hpp"

namespace {

std::uint32_t hex_value(const std::string& digits) {
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

std::uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(Boundary, FormatIsPrefixThenTwoPaddedUpperCaseHexNumbers) {
    EXPECT_EQ(format_boundary(0x1A2B, 0xFFFFFFFFu), "----lumo00001A2BFFFFFFFF");
    EXPECT_EQ(format_boundary(0, 0), "----lumo0000000000000000");
    EXPECT_EQ(format_boundary(0xABCDEF01u, 0x9), "----lumoABCDEF0100000009");
}

TEST(Boundary, ProcessIdThenCounterAndTwoUploadsDifferInTheSecondHalfOnly) {
    const std::uint64_t before = monotonic_ns();
    const std::string first = make_boundary();
    // Sets the smallest distance tested below: 2 ms are 2000000 ns.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string second = make_boundary();

    for (const std::string& b : {first, second}) {
        // Ends the test on a wrong length, since substr throws when its start lies past the end.
        ASSERT_EQ(b.size(), 24u) << b;
        EXPECT_EQ(b.substr(0, 8), "----lumo");
        EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 8), std::string::npos) << b;
        EXPECT_EQ(hex_value(b.substr(8, 8)), static_cast<std::uint32_t>(getpid()));
    }
    EXPECT_EQ(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(16), second.substr(16));

    // The second half is the monotonic clock in nanoseconds (mod 2^32).
    const auto since_start = static_cast<std::uint32_t>(hex_value(first.substr(16)) -
                                                        static_cast<std::uint32_t>(before));
    // Unsigned subtraction stays right when the low 32 bits wrap, about every 4.3 s: 001E8400 -
    // FFFFFF00 gives 1E8500, which is 2000128 ns.
    const std::uint32_t apart = hex_value(second.substr(16)) - hex_value(first.substr(16));
    EXPECT_LT(since_start, 1000000000u);
    EXPECT_GE(apart, 2000000u);
    EXPECT_LT(apart, 1000000000u);
}

}  // namespace
