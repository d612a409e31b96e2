// Uploads one archive to the staging endpoint.
#pragma once
#include <string>

#include "common/tool_config.hpp"
#include "upload/upload_progress.hpp"

inline constexpr const char* text_archive_unreadable = "archive could not be re-read";

// Re-reads the archive, posts it as multipart/form-data (with "email" and
// "lang" parts when those are not empty) and takes the page URL from the
// reply. True with `url` set; false with the reason in `error` (each output
// is left as it was when the other is set). `progress` (nullptr: none)
// follows the body as it is sent and can cancel it (see http_post_file).
bool stage_upload(const ToolConfig& config, const std::u16string& archive_path,
                  const std::string& file_name, const std::string& email, const std::string& lang,
                  UploadProgress* progress, std::string& url, std::string& error);
