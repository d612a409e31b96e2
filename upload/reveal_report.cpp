/*
 * Words the outcome of showing an archive to the user, and turns a path into a file URI. The place
 * shown picks the sentence and the result of the clipboard copy varies it. The two public
 * functions share no state and do not call each other.
 */
#include "upload/reveal_report.hpp"

namespace {

// "by hand" closes each text: after a full stop when the path is on the
// clipboard, else after a colon, with the path on a line of its own.
std::string by_hand(bool copied, const std::string& archive_path) {
    return copied ? "by hand.\n" : "by hand:\n  " + archive_path + "\n";
}

}  // namespace

std::string revealed_text(const RevealOutcome& done, const std::string& archive_path,
                          const std::string& still) {
    // With "still " this reads "can still be uploaded", with an empty string "can be uploaded", so
    // the caller's word must bring its own trailing space.
    const std::string can = "can " + still + "be uploaded";
    switch (done.shown) {
        case ShownIn::explorer:
            // Explorer's own text stays as it was; a failed copy adds a line.
            return "The archive is selected in Explorer and its path is on the\nclipboard, so it " +
                   can + " by hand.\n" +
                   (done.copied ? "" : "The path could not be put on the clipboard.\n");
        case ShownIn::file_manager:
            if (done.copied) {
                return "The archive is selected in the file manager and its path is on the\n"
                       "clipboard, so it " +
                       can + " by hand.\n";
            }
            return "The archive is selected in the file manager, so it " + can + "\n" +
                   by_hand(false, archive_path);
        case ShownIn::folder:
            if (done.copied)
                return "The archive's folder is open and its path is on the clipboard, so it\n" +
                       can + " " + by_hand(true, archive_path);
            return "The archive's folder is open, so it " + can + " " +
                   by_hand(false, archive_path);
        // Falls through to the two sentences below the switch, which name no window or folder.
        case ShownIn::nothing:
            break;
    }
    if (done.copied)
        return "The archive's path is on the clipboard, so it " + can + " by\nhand.\n";
    return "The archive " + can + " " + by_hand(false, archive_path);
}

std::string file_uri(const std::string& absolute_path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : absolute_path) {
        // Plain char may be signed; a negative value from a UTF-8 byte would index outside `hex`
        // below.
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                     byte == '~' || byte == '/';
        if (plain) {
            uri += c;
        } else {
            // High half first, then low: byte 0xC3 becomes "%C3". A "%" in the name becomes "%25",
            // so it is not taken for an escape.
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}
