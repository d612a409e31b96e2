#include "upload/stage_upload.hpp"

#include <cstdint>

#include "common/files.hpp"
#include "upload/boundary.hpp"
#include "upload/http_post.hpp"
#include "upload/multipart_body.hpp"
#include "upload/stage_reply.hpp"

std::string stage_upload(const ToolConfig& config, const std::u16string& archive_path,
                         const std::string& file_name, const std::string& email,
                         const std::string& lang, std::string& error) {
    std::string archive;
    if (!read_whole_file(archive_path, archive) || archive.empty()) {
        error = "archive could not be re-read";
        return {};
    }
    const std::string boundary = make_boundary();
    std::string body = build_multipart_body(boundary, email, lang, file_name, archive);
    archive = std::string();  // the body holds its own copy
    // The request length travels in 32-bit fields of the HTTP client.
    if (body.size() > UINT32_MAX) {
        error = "archive too large to upload (4 GiB or more)";
        return {};
    }
    const HttpPostResult posted = http_post(make_service_url(config, config.stage_path),
                                            multipart_content_type(boundary), body);
    if (!posted.ok) {
        error = posted.error;
        return {};
    }
    return stage_reply_url(posted.status, posted.reply, error);
}
