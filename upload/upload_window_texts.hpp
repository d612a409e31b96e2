// The texts of the upload window, from the message catalogue.
#pragma once
#include <cstdint>
#include <string>

#include "settings/message_catalog.hpp"
#include "upload/upload_progress.hpp"

// A size in the short form file managers use, in units of 1024: "740 B",
// "8.4 KB", "812 KB", "2.1 MB"; one decimal below 10, whole numbers above.
std::string short_size_text(std::uint64_t bytes);

// Caption, "Sending <file name> (<size>) to <host>…", "Waiting for the reply
// of <host>…", the Cancel button and the direction of the catalogue's
// language.
UploadWindowTexts upload_window_texts(const MessageCatalog& catalog, const std::string& file_name,
                                      std::uint64_t size, const std::string& host);
