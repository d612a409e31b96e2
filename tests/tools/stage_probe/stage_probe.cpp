// stage_probe HOST STAGE_PATH ARCHIVE FILE_NAME EMAIL LANG [COUNT]
// Uploads the archive COUNT times (default 1) with stage_upload and prints
// one line per upload: "url <url>" or "error <text>". Exit code 0 when every
// upload succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/paths.hpp"
#include "common/tool_config.hpp"
#include "upload/stage_upload.hpp"

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: stage_probe HOST STAGE_PATH ARCHIVE FILE_NAME EMAIL LANG [COUNT]\n");
        return 2;
    }
    ToolConfig config;
    config.host = argv[1];
    config.stage_path = argv[2];
    config.ok = true;
    const int count = argc > 7 ? std::atoi(argv[7]) : 1;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::string url;
        std::string error;
        if (!stage_upload(config, wide_path(argv[3]), argv[4], argv[5], argv[6], nullptr, url,
                          error)) {
            ++failures;
            std::printf("error %s\n", error.c_str());
        } else {
            std::printf("url %s\n", url.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}
