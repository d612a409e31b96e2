// Uploads one archive to the staging endpoint.
#pragma once
#include <string>

#include "common/tool_config.hpp"
#include "upload/upload_progress.hpp"

// Re-reads the archive, posts it as multipart/form-data (with "email" and
// "lang" parts when those are not empty) and returns the page URL from the
// reply. Returns "" on failure with the reason in `error`, which is left as
// it was on success. `progress` (nullptr: none) follows the body as it is
// sent and can cancel it (see http_post_file).
std::string stage_upload(const ToolConfig& config, const std::u16string& archive_path,
                         const std::string& file_name, const std::string& email,
                         const std::string& lang, std::string& error, UploadProgress* progress);
