#include "upload/upload_window.hpp"

#include <thread>

#include "common/fault_point.hpp"
#include "common/text.hpp"
#include "common/thread_result.hpp"
#include "settings/message_catalog.hpp"

std::string short_size_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return format_unsigned(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB"};
    std::uint64_t unit = 1;
    for (size_t i = 0; i < 3; ++i) {
        unit *= 1024;
        const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
        if (tenths < 100)
            return format_unsigned(tenths / 10) + "." + format_unsigned(tenths % 10) + " " +
                   units[i];
        // 1023.6 KB rounds to 1024 KB: that is shown as 1.0 MB.
        const std::uint64_t whole = (bytes + unit / 2) / unit;
        if (whole < 1024 || i == 2)
            return format_unsigned(whole) + " " + units[i];
    }
    return {};
}

UploadWindowTexts upload_window_texts(const MessageCatalog& catalog, const std::string& file_name,
                                      std::uint64_t size, const std::string& host) {
    UploadWindowTexts texts;
    texts.caption = "Brivanel";
    texts.sending = substitute_args(lookup_text(catalog, "upload_sending"),
                                    {file_name, short_size_text(size), host});
    texts.waiting = substitute_args(lookup_text(catalog, "upload_waiting"), {host});
    texts.cancel = lookup_text(catalog, "cancel");
    texts.right_to_left = is_right_to_left(catalog.language);
    return texts;
}

void run_upload_with_window(const UploadWindowTexts& texts, UploadProgress& progress,
                            const std::function<void()>& upload) {
    // What the upload throws ends the window too, and is thrown on here.
    std::exception_ptr fault;
    std::thread worker = start_or_run_here([&] {
        run_keeping_fault(fault, [&] {
            fault_point("upload_thread");
            upload();
        });
        finish_upload(progress);
    });
    if (!wait_for_upload(progress, upload_window_delay))
        show_upload_window(texts, progress);
    if (worker.joinable())
        worker.join();
    rethrow_kept(fault);
}
