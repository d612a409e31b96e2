/*
 * Carries one upload from archive to page address: it builds the multipart pieces, has them posted
 * around the file, and sorts the result. Failures are examined from the inside out, first the
 * file, then the request, then the service's reply.
 */
#include "upload/stage_upload.hpp"

#include "upload/boundary.hpp"
#include "upload/http_post.hpp"
#include "upload/multipart_body.hpp"
#include "upload/stage_reply.hpp"

bool stage_upload(const ToolConfig& config, const std::u16string& archive_path,
                  const std::string& file_name, const std::string& email, const std::string& lang,
                  UploadProgress* progress, std::string& url, std::string& error) {
    // Made once, because the header, the head and the tail must all name the same boundary for the
    // body to be parsed.
    const std::string boundary = make_boundary();
    const HttpPostResult posted = http_post_file(make_service_url(config, config.stage_path),
                                                 multipart_content_type(boundary),
                                                 multipart_head(boundary, email, lang, file_name),
                                                 archive_path, multipart_tail(boundary), progress);
    // Looked at before `ok`, so trouble with the archive gets its own text instead of the
    // request's.
    switch (posted.body_file) {
        case BodyFile::read:
            break;
        case BodyFile::unreadable:
            error = text_archive_unreadable;
            return false;
        case BodyFile::too_large:
            error = "archive too large to upload (4 GiB or more)";
            return false;
    }
    if (!posted.ok) {
        error = posted.error;
        return false;
    }
    // A completed request is not yet a success: the status must be 200 and the reply must hold an
    // https address.
    return stage_reply_url(posted.status, posted.reply, url, error);
}
