// File system services on UTF-16 paths, the form in which the paths of files
// to archive and of the staged archive are kept (every other text is UTF-8;
// common/paths converts a path for a report). On Linux they go to the kernel
// as UTF-8, on Windows to the wide functions (long ones with the "\\?\"
// prefix).
// On Windows a file operation that fails for a reason other than a missing
// file leaves one run-log line with the Windows error number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// False when the file cannot be opened or a read fails part way; otherwise
// `out` holds every byte read until a read returned nothing. Shares read,
// write and delete with other openers.
bool read_whole_file(const std::u16string& path, std::string& out);

// Like read_whole_file, but the bytes are appended to what `out` holds, with
// room kept for `spare` more bytes after them (so a caller can read a file
// straight into the middle of a larger buffer).
bool append_whole_file(const std::u16string& path, std::string& out, std::size_t spare);

// Which file an open file is, whatever path led to it: the device and inode
// on Linux, the volume serial number and file index on Windows.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What one open file turned out to be. The checks and the bytes come from
// the same open file, so nothing can be swapped in between.
struct CheckedRead {
    bool opened = false;       // false: missing, no access (nothing else is set)
    bool regular = false;      // a regular file (on Windows a disk file that is no reparse point)
    bool named_right = false;  // regular, and its real path ends in the suffix asked for
    bool complete = false;     // named right, and every byte was read into the output
    std::u16string real_path;  // the file's own absolute path, links resolved; "" when unknown
    FileIdentity identity;     // set when the file was opened
};

// Opens `path` without waiting (a FIFO or a terminal does not block), checks
// what it is and, only when it is a regular file whose real path ends in
// `real_suffix` (given in lower case, A-Z of the path folded; "" takes any
// path; alternatives as is_named_right takes them), reads it whole into
// `out`: a file that a link makes something else is never read. On Linux a link is followed and
// `real_path` is where it led; on Windows a link (a reparse point that is a name surrogate) is not
// followed, a file of any other reparse tag (a cloud placeholder, a
// deduplicated file) is opened again without FILE_FLAG_OPEN_REPARSE_POINT
// so that its filter supplies the bytes, and taken only when that open is
// the same file (volume serial number and file index), and the file is
// opened with identification-level impersonation only.
CheckedRead read_file_checked(const std::u16string& path, const std::string& real_suffix,
                              std::string& out);

// Whether the folders that `path` (absolute, of a file) enters below
// `from_folder` (the folder of the sheet that names it; see folders_entered)
// may be entered. On Windows each is opened as itself, never followed,
// before the file is: false when one is a link (a name surrogate: symbolic
// link, junction, mount point), which may lead to a share on another host,
// or lies on a network volume that `from_folder` is not on. A folder that
// cannot be opened is left for the file's own open to fail on. On Linux
// always true: links are followed there and judged by where they lead.
bool reference_folders_are_plain(const std::u16string& from_folder, const std::u16string& path);

// The absolute path of an existing file or folder with every link resolved;
// "" when the system cannot say.
std::u16string real_path_of(const std::u16string& path);

// The size of a regular file in bytes. False when it is unknown (no such
// file, a folder, no access).
bool file_size(const std::u16string& path, std::uint64_t& size);

enum class WriteOutcome { ok, create_failed, write_failed };

// Writes `bytes` to a new temporary file beside `path`, then moves it over
// `path`. On any failure the temporary file is removed and `path` is
// untouched. On Linux the temporary file is created exclusively, without
// following a link, readable by its owner only. On Windows the move is tried
// again for about a second while another program holds `path` open.
// `parts` are written one after the other, so that bytes kept in several
// buffers need not be joined first.
//
// `flushed` waits until the bytes are on the disk before the move, for a file
// that holds what the user answered. `cached` leaves that to the system: for
// the archive, which any later run makes again from the project, and whose
// flush costs more than packing a small project does.
enum class Durability { flushed, cached };
WriteOutcome write_file_replacing(const std::u16string& path,
                                  const std::vector<std::string_view>& parts,
                                  Durability durability);
inline WriteOutcome write_file_replacing(const std::u16string& path, std::string_view bytes,
                                         Durability durability) {
    return write_file_replacing(path, std::vector<std::string_view>{bytes}, durability);
}

// Creates one folder level; the result is not an error report (an existing
// folder gives false too).
bool create_directory(const std::u16string& path);

bool remove_file(const std::u16string& path);

// The absolute form of a path (GetFullPathNameW with 1040 units on Windows,
// the lexical join with the current folder on Linux). False when that fails
// or would not fit.
bool absolute_path(const std::u16string& path, std::u16string& absolute);

struct FolderEntry {
    std::u16string name;
    bool is_directory = false;
    // Linux: the system's name is not UTF-8. `name` has U+FFFD in place of
    // its ill-formed bytes, so a path made of it reaches no file.
    bool name_not_utf8 = false;
};
// Lists the entries of one folder in the order the system yields them
// (without "." and ".."). False when the folder cannot be listed.
bool list_folder(const std::u16string& folder, std::vector<FolderEntry>& entries);

// Full path of the running executable as UTF-8; "" when unavailable.
std::string executable_path();

// For the system edges of the reads above. An open file as the edge knows
// it: a descriptor on Linux, a HANDLE on Windows.
using SystemFile = std::intptr_t;

// The absolute path under which the system knows the open `file`, every
// link resolved (/proc/self/fd on Linux, GetFinalPathNameByHandleW on
// Windows in its drive-letter or "\\server\share" form); "" when the system
// cannot say.
std::u16string open_file_path(SystemFile file);

// Reads up to `room` bytes of `file` into `buffer` (the edge's one read
// call): the count, 0 at the end of the file, -1 when the read failed.
std::int64_t read_up_to(SystemFile file, char* buffer, std::size_t room);

// Writes up to `size` bytes of `buffer` to `file` (the edge's one write
// call): the count written, -1 when the write failed.
std::int64_t write_up_to(SystemFile file, const char* buffer, std::size_t size);

// Writes every byte of `bytes` to `file`, going on after a short write.
// False when a write fails or writes nothing; the bytes before it are out.
bool write_all(SystemFile file, std::string_view bytes);

// Whether a regular file may be read for `real_suffix`: its real path is
// known (else it cannot show where a link led) and ends in that suffix, or
// in one of several given with "|" between them (".sch|.kicad_sch").
bool is_named_right(const CheckedRead& check, const std::string& real_suffix);

// Reads every byte of `file` into `out`: after what `out` held when `keep`
// is set, else in place of it. The bytes go straight into the string's
// storage, sized to `expected` (the file's size, 0 when unknown) plus one
// byte so that the end of the file is seen without growing it, and 64 KB
// more whenever it is full (a file that grows while it is read); `spare`
// more bytes are reserved after them. Only a read that returns nothing ends
// the file: one that fails part way makes the whole read fail, so a cut-off
// file is never taken for a whole one. The file is left open.
bool read_to_end(SystemFile file, std::size_t expected, std::string& out, bool keep,
                 std::size_t spare);
