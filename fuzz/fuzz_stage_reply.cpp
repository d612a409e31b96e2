// The staging endpoint's reply: any status and any body give either a page
// URL that the shell may open, or one error text of the known forms.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "upload/stage_reply.hpp"

using fuzz::require;

// FuzzedDataProvider takes numbers from the end of the input and the remaining bytes from its
// front, so a corpus file starts with the reply body and ends with the bytes that choose the
// status.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // 200 gets a branch of its own because the range alone would rarely hit it.
    const std::uint32_t status =
        in.ConsumeBool() ? 200 : in.ConsumeIntegralInRange<std::uint32_t>(0, 999);
    const std::string reply = in.ConsumeRemainingBytesAsString();

    // Marker texts, so that a write to the output that should stay untouched shows.
    std::string url = "untouched";
    std::string error = "untouched";
    if (stage_reply_url(status, reply, url, error)) {
        require(status == 200, "a URL only comes with status 200");
        require(url.rfind("https://", 0) == 0, "a URL to open is https", url);
        require(error == "untouched", "success leaves the error alone", error);
        require(reply.find("\"url\"") != std::string::npos, "a URL comes from the url key");
        return 0;
    }
    require(url == "untouched", "failure leaves the URL alone", url);
    if (status == 200) {
        const std::string head = "reply carried no url: ";
        require(error.rfind(head, 0) == 0, "status 200 without a URL says so", error);
        require(error.size() <= head.size() + 200, "at most 200 bytes of the reply are quoted");
        // A 500-byte reply gives 22 + 200 = 222 bytes of error; a shorter one is quoted whole.
        require(error.substr(head.size()) == reply.substr(0, 200), "the reply's first bytes");
    } else {
        const std::string head = "server returned HTTP " + std::to_string(status);
        require(error.rfind(head, 0) == 0, "another status names its number", error);
        // For status 40 this refuses "HTTP 404", which the prefix check alone would accept.
        require(error.size() == head.size() || error.compare(head.size(), 3, " - ") == 0,
                "the reply's error text follows after a dash", error);
    }
    return 0;
}
