#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collect/working_folder.hpp"
#include "common/env.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace {

// A real folder (not a link to one) that belongs to this user.
bool own_folder(const std::string& path, struct stat& info) {
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// Ours alone: a real folder of this user that only this user may enter.
bool private_folder(const std::string& path, struct stat& info) {
    return own_folder(path, info) && (info.st_mode & 07777) == 0700;
}

// The most recently changed "<path>-XXXXXX" folder beside `path` that is
// private (private_folder); "" when there is none.
std::string newest_fallback(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
    const std::string stem = path.substr(cut == std::string::npos ? 0 : cut + 1) + "-";
    DIR* dir = opendir(parent.c_str());
    if (dir == nullptr)
        return {};
    std::string newest;
    struct timespec newest_time {};
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0)
            continue;
        const std::string candidate = (parent == "/" ? "" : parent) + "/" + name;
        struct stat info {};
        if (!private_folder(candidate, info))
            continue;
        const struct timespec changed = info.st_mtim;
        if (newest.empty() || changed.tv_sec > newest_time.tv_sec ||
            (changed.tv_sec == newest_time.tv_sec && changed.tv_nsec > newest_time.tv_nsec)) {
            newest = candidate;
            newest_time = changed;
        }
    }
    closedir(dir);
    return newest;
}

}  // namespace

std::u16string temporary_folder() {
    const std::string folder = get_env_path("TMPDIR");
    return wide_path(folder.empty() ? "/tmp" : folder);
}

std::u16string working_folder() {
    // The session's runtime folder is the user's alone; /tmp is everyone's,
    // so there the name carries the user id and the folder is checked.
    const std::string runtime = get_env_path("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.empty() && runtime[0] == '/' && own_folder(runtime, info))
        return folder_below(wide_path(runtime), u"brivanel");
    return folder_below(temporary_folder(), wide_path("brivanel-" + format_unsigned(geteuid())));
}

bool prepare_working_folder(std::u16string& folder, std::string& error) {
    const std::string path = path_text(folder);
    // An existing folder is the usual case; whatever is there is checked.
    mkdir(path.c_str(), 0700);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (own_folder(path, info)) {
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return true;
        // Ours but open to others: something may already have been put in
        // it, so it is not used, and the user can see and mend why.
        error = std::string(working_folder_not_private_text) + "\n  " + path;
        return false;
    }
    // Someone else holds the name (their folder, a link or a file there): a
    // folder of our own beside it serves instead. The one an earlier run
    // made is used again, so copies of projects do not pile up in the
    // temporary folder; only when there is none is a new one made, private
    // by mkdtemp.
    const std::string earlier = newest_fallback(path);
    if (!earlier.empty()) {
        folder = wide_path(earlier);
        return true;
    }
    std::string fresh = path + "-XXXXXX";
    if (mkdtemp(fresh.data()) == nullptr) {
        error = std::string(working_folder_not_private_text) + "\n  " + path;
        return false;
    }
    folder = wide_path(fresh);
    return true;
}
