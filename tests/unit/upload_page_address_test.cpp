#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/page_address.hpp"

TEST(PageAddress, OnlyPlainHttpsAddressesAreHandedOn) {
    struct Case {
        std::string address;
        bool usable;
    };
    // The NUL case states its length, 12, because a plain literal would stop at the NUL and leave
    // only the 10 characters before it.
    const std::vector<Case> cases = {
        {"https://svc.test/s/1?k=v&x=%20y#top", true},
        {"https://svc.test/p?a=$(id)`id`;x|y*", true},  // no shell reads it
        {"https://", true},
        {"https://x/ a", false},
        {"https://x/\"", false},
        {"https://x/'", false},
        {"https://x/<script>", false},
        {"https://x/a>b", false},
        {"https://x\\@evil.test/", false},
        {"https://x/\ta", false},
        {"https://x/\r\nSet-Cookie: a", false},
        {std::string("https://x/\0a", 12), false},
        {"https://x/\x7f", false},
        {"https://x/\x1f", false},
        {"http://svc.test/s/1", false},
        {"HTTPS://svc.test/s/1", false},
        {"javascript:alert(1)", false},
        {" https://svc.test/", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"https://svc.test/\xc3\xa9t\xc3\xa9", true},  // UTF-8 beyond ASCII is left to the browser
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_usable_page_address(c.address), c.usable) << c.address;
}
