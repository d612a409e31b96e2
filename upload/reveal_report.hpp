// The report's lines on an archive left for a manual upload, worded from
// what reveal_archive did.
#pragma once
#include <string>

#include "upload/hand_off.hpp"

// Each line ends in "\n"; `still` is "still " after an upload that failed.
// Where the path is not on the clipboard, Linux gives it on a line of its own
// and Windows adds a line that says so.
std::string revealed_text(const RevealOutcome& done, const std::string& archive_path,
                          const std::string& still);

// A file:// URI for an absolute path: every byte but letters, digits, "-._~"
// and "/" percent-encoded, so it can stand inside D-Bus and GVariant texts.
std::string file_uri(const std::string& absolute_path);
