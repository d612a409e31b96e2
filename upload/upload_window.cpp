/*
 * Holds the parts of the upload window that need no window system: its texts, its size format, the
 * view to show at a given moment, and the run itself. run_upload_with_window starts the worker and
 * brings up the window only for a slow upload; the window then asks upload_window_view repeatedly
 * until it reports finished. Both threads meet only in UploadProgress.
 */
#include "upload/upload_window.hpp"

#include <thread>

#include "common/fault_point.hpp"
#include "common/text.hpp"
#include "common/thread_result.hpp"
#include "settings/message_catalog.hpp"

std::string short_size_text(std::uint64_t bytes, const std::string& decimal_separator) {
    if (bytes < 1024)
        return format_unsigned(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB"};
    std::uint64_t unit = 1;
    for (size_t i = 0; i < 3; ++i) {
        unit *= 1024;
        // Adding half a unit rounds to the nearest tenth: 8602 bytes give 86532 / 1024 = 84, shown
        // as "8.4 KB".
        const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
        // Tested after rounding, so 10189 bytes, which round to 100 tenths, show as "10 KB" and
        // not "10.0 KB".
        if (tenths < 100)
            return format_unsigned(tenths / 10) + decimal_separator + format_unsigned(tenths % 10) +
                   " " + units[i];
        // 1023.6 KB rounds to 1024 KB: that is shown as 1.0 MB.
        const std::uint64_t whole = (bytes + unit / 2) / unit;
        // GB is the last unit, so larger sizes stay in it, as in "2048 GB".
        if (whole < 1024 || i == 2)
            return format_unsigned(whole) + " " + units[i];
    }
    return {};
}

std::string upload_amount_text(const UploadWindowTexts& texts, std::uint64_t delivered,
                               std::uint64_t total) {
    return substitute_args(texts.amount, {short_size_text(delivered, texts.decimal_separator),
                                          short_size_text(total, texts.decimal_separator)});
}

UploadView upload_window_view(const UploadWindowTexts& texts, UploadProgress& progress) {
    UploadView view;
    // Tested first, as a finished upload may also count as delivered; the other fields then keep
    // their defaults.
    if (upload_finished(progress)) {
        view.finished = true;
    } else if (body_delivered(progress)) {
        view.waiting = true;
        view.amount = texts.sent;
    } else {
        view.fraction = delivered_share(progress);
        // The counts are read afresh here, so the amount can be slightly ahead of the fraction.
        view.amount = upload_amount_text(texts, delivered_bytes(progress), progress.total);
    }
    return view;
}

UploadWindowTexts upload_window_texts(const MessageCatalog& catalog, const std::string& file_name,
                                      std::uint64_t size, const std::string& host) {
    UploadWindowTexts texts;
    texts.caption = "Brivanel";
    // One character at most, else the amounts would read wrong.
    texts.decimal_separator = lookup_text(catalog, "decimal_separator");
    if (utf16_length(texts.decimal_separator) != 1)
        texts.decimal_separator = ".";
    texts.file_name = file_name;
    // Needs the separator settled above, as the size is formatted with it. The name is shortened
    // only here; texts.file_name keeps it whole.
    texts.sending = substitute_args(lookup_text(catalog, "upload_sending"),
                                    {shorten_in_middle(file_name, upload_window_name_limit),
                                     short_size_text(size, texts.decimal_separator), host});
    texts.waiting = substitute_args(lookup_text(catalog, "upload_waiting"), {host});
    texts.cancel = lookup_text(catalog, "cancel");
    texts.amount = lookup_text(catalog, "upload_amount");
    texts.sent = lookup_text(catalog, "upload_sent");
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
        // Comes after the upload has returned, so its results are complete once another thread
        // sees `finished`.
        finish_upload(progress);
    });
    // An upload done within the delay skips the window; otherwise this call blocks until the
    // upload is finished.
    if (!wait_for_upload(progress, upload_window_delay))
        show_upload_window(texts, progress);
    // The worker holds references to `fault` and `progress` and may still be inside finish_upload,
    // so it must end before this function returns or throws.
    if (worker.joinable())
        worker.join();
    rethrow_kept(fault);
}
