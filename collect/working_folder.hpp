// The folder under the user's temporary folder where archives are staged.
#pragma once
#include <string>

// Failure text of prepare_working_folder, after "zip failed: "; the path
// follows on the next line.
inline constexpr const char* working_folder_not_private_text = "the working folder is not private:";

// The user's temporary folder: TEMP, else TMP on Windows; TMPDIR, else /tmp
// on Linux.
std::u16string temporary_folder();

// The folder `name` in `base`, without doubling a separator `base` ends in.
std::u16string folder_below(std::u16string base, const std::u16string& name);

// The working folder: %TEMP%\brivanel on Windows, which is the user's own.
// On Linux $XDG_RUNTIME_DIR/brivanel when that variable names an existing
// folder of this user, else ${TMPDIR:-/tmp}/brivanel-<uid>.
std::u16string working_folder();

// Creates the working folder when it is missing (on Linux with mode 0700).
// On Linux, when something not ours holds the name (another user's folder,
// a link, a file), `folder` is replaced by a private folder beside it,
// "<folder>-XXXXXX": the most recently changed one that is ours (owned by
// this user, mode 0700, no link), else a fresh one. False, with the failure text and the path
// in `error`, when the folder there is ours but open to others, or when no
// private folder could be made in its place. A folder that cannot be made
// at all shows up later as an archive that cannot be created.
bool prepare_working_folder(std::u16string& folder, std::string& error);
