#include "upload/submission.hpp"

#include "common/files.hpp"
#include "common/paths.hpp"
#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"
#include "settings/user_settings.hpp"
#include "upload/hand_off.hpp"
#include "upload/page_address.hpp"
#include "upload/reveal_report.hpp"
#include "upload/stage_upload.hpp"
#include "upload/upload_window.hpp"

std::string submit_archive(const std::u16string& archive_path, std::string& report) {
    ToolConfig config = load_tool_config();
    if (!config.ok) {
        report += "\nCONFIGURATION MISSING\n  " + config.error + "\n";
        report += "\n" + revealed_text(reveal_archive(archive_path), path_text(archive_path), "");
        return "";
    }
    std::string file_name = path_text(file_name_of(archive_path));
    MessageCatalog catalog = load_message_catalog(config.lang);
    std::string site_language = choose_language(config.lang);
    std::string email = read_user_email();

    // No stored address means the user has not agreed on this machine yet.
    if (email.empty()) {
        const std::string learn_url = dialog_link(config, config.learn_path, site_language);
        const std::string cda_url = dialog_link(config, config.cda_path, site_language);
        if (!show_settings_dialog(catalog, cda_url, learn_url, file_stem(file_name), email)) {
            report += "\nCancelled - nothing was sent.\n";
            return "";
        }
        // Sent with the address just given even when it could not be stored:
        // the worst case is being asked again, so the report does not speak
        // of it. A failed write on Windows has its file system line in the
        // run log already.
        std::string not_stored;
        write_user_settings(email, not_stored);
    }

    // The upload runs on a thread of its own; one that takes longer than a
    // moment shows its progress in a window that can stop it.
    std::string error;
    std::string url;
    bool staged = false;
    UploadProgress progress;
    // An archive that cannot be measured cannot be re-read either: it fails
    // as the upload would, without a window and without a request.
    std::uint64_t archive_size = 0;
    if (file_size(archive_path, archive_size)) {
        run_upload_with_window(upload_window_texts(catalog, file_name, archive_size, config.host),
                               progress, [&] {
                                   staged = stage_upload(config, archive_path, file_name, email,
                                                         site_language, &progress, url, error);
                               });
    } else {
        error = text_archive_unreadable;
    }
    // What the browser or the clipboard gets must be a plain HTTPS address.
    if (staged && !is_usable_page_address(url)) {
        staged = false;
        error = text_unusable_page_address;
    }
    report += "language: site=" + site_language + "  dialog=" + catalog.language + "\n";
    // A Cancel is the user's choice, not a failure: nothing is left for a
    // manual upload and no page is opened, whatever the request answered
    // as it ended.
    if (progress.cancelled) {
        report += progress.cancelled_after_send
                      ? "\nStopped waiting - the archive was sent, but no page was opened.\n"
                      : "\nCancelled - nothing was sent.\n";
        return "";
    }
    if (staged) {
        report += "\nSTAGED\n  " + url + "\n\n";
        report +=
            "Opening the browser.  Choose the Design-for-Test options and\n"
            "press Analyze there - that is what starts the job.\n";
        // Without a browser the user would never see the page: its address
        // goes on the clipboard and the caller says so.
        if (!open_in_browser(url)) {
            copy_to_clipboard(url);
            return url;
        }
    } else {
        report += "\nUPLOAD FAILED\n  " + error + "\n\n";
        report += revealed_text(reveal_archive(archive_path), path_text(archive_path), "still ");
    }
    return "";
}
