// Whole-file reading and writing for the picture program, on the file layer.
//
// tavix-view (picture program). The inputs are small text files read at
// once; the outputs are written at once and removed again when a write fails,
// so a failed run leaves no truncated picture behind. Every failure throws
// ViewError naming the file and the reason.
#pragma once

#include <string>
#include <string_view>

namespace tavix::view {

// `dir` + "/" + `name` ("." and "" give the bare name).
std::string join_path(const std::string& dir, const std::string& name);

// The bytes of an ordinary file; `shown` names it in the error message.
std::string read_whole_file(const std::string& path, const std::string& shown);

// Creates or replaces `path` with `bytes`.
void write_whole_file(const std::string& path, std::string_view bytes);

// Removes the ordinary file `path`; a link or a directory of that name
// stays. False when there is no ordinary file of that name.
bool remove_whole_file(const std::string& path);

// True when `path` is an existing directory.
bool is_directory(const std::string& path);

// True when `a` and `b` are one existing directory (or file), under
// whatever names.
bool same_file(const std::string& a, const std::string& b);

// Makes `path` a directory unless it is one already (its parent must exist).
void ensure_directory(const std::string& path);

// The system's text for an errno value.
std::string reason(int err);

// `path` made absolute (from the current directory, symbolic links
// resolved when it exists).
std::string absolute_path(const std::string& path);

// The file:// address of the absolute `path`: every byte but letters,
// digits, "/" and "-._~" written as %XX, so that any name makes one address
// a browser takes as it is.
std::string file_url(const std::string& path);

}  // namespace tavix::view
