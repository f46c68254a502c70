/*
 * Writes a file's decoded text to disk under a name derived from its path, and remembers each
 * finished copy so that a repeated request can be answered without writing. A request first looks
 * through the remembered copies, then makes sure the private folder exists, picks a free name in
 * it, and writes. A copy is remembered only once it is complete, and the destructor works from
 * that same list.
 */
#include "core/input/DecodedCopies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/input/File.h"

namespace {

// The name the copy goes by in the folder: the file's own, without the archive's suffix, so
// that an editor reads it as the kind of text it is.
std::string copyName(const std::string& path) {
    if (path == "-") {
        return "standard-input.log";
    }
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // At most one suffix goes: "app.log.gz" gives "app.log", and a file named just ".gz" keeps its
    // name.
    for (const std::string_view suffix : {".gz", ".zst", ".xz", ".bz2"}) {
        if (name.size() > suffix.size() &&
            std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    // A path ending in a slash leaves an empty name, and "." or ".." would name a directory
    // instead of a new file.
    return name.empty() || name == "." || name == ".." ? std::string("log") : name;
}

// One write may take only part of the text, so it loops on what is left; `error` is set only on
// failure.
bool writeAll(int fd, std::string_view text, std::string& error) {
    while (!text.empty()) {
        const ssize_t done =
            ::write(fd, text.data(), std::min<size_t>(text.size(), size_t{1} << 30));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        text.remove_prefix(static_cast<size_t>(done));
    }
    return true;
}

}  // namespace

DecodedCopies::DecodedCopies(std::vector<std::string> bases) : bases_(std::move(bases)) {}

DecodedCopies::~DecodedCopies() {
    // The copies go first, since rmdir removes only an empty folder.
    for (const Written& copy : written_) {
        ::unlink(copy.path.c_str());
    }
    if (!folder_.empty()) {
        ::rmdir(folder_.c_str());
    }
}

bool DecodedCopies::needsCopy(const File& file) {
    return file.encoding() != Encoding::plain || file.getPath() == "-";
}

bool DecodedCopies::makeFolder(std::string& error) {
    if (!folder_.empty()) {
        return true;
    }
    error = "no folder for temporary files";
    for (const std::string& base : bases_) {
        if (base.empty()) {
            continue;
        }
        // mkdtemp makes the folder 0700 under a name of random letters, and fails rather
        // than take one that exists.
        std::string name = base + (base.back() == '/' ? "" : "/") + "quorvane-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            error = base + ": " + std::strerror(errno);
            continue;
        }
        struct stat made {};
        if (::lstat(name.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) ||
            made.st_uid != ::geteuid() || (made.st_mode & 077) != 0) {
            ::rmdir(name.c_str());
            error = base + ": the folder made there is not private";
            continue;
        }
        folder_ = std::move(name);
        // An earlier base may have left its message here, and copyOf takes a non-empty error after
        // writing as a failed copy.
        error.clear();
        return true;
    }
    return false;
}

DecodedCopies::Copy DecodedCopies::copyOf(const File& file) {
    const File::Identity identity = file.identity();
    const std::string_view text = file.fileContent();
    for (const Written& copy : written_) {
        if (copy.source == file.getPath() && copy.device == identity.device &&
            copy.inode == identity.inode && copy.bytes == text.size()) {
            return {copy.path, {}};
        }
    }
    std::string error;
    if (!makeFolder(error)) {
        return {{}, error};
    }
    const std::string name = copyName(file.getPath());
    std::string path;
    int fd = -1;
    // Two files of one name (from two folders) each get a copy of their own.
    for (int n = 1; fd < 0 && n < 1000; ++n) {
        // For "app.log" the names tried are "app.log", "2-app.log", "3-app.log" and so on up to
        // 999. O_EXCL makes a taken name fail with EEXIST, the only error that moves on to the
        // next.
        path = folder_ + "/" + (n == 1 ? name : std::to_string(n) + "-" + name);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return {{}, path + ": " + std::strerror(errno)};
        }
    }
    if (fd < 0) {
        return {{}, path + ": " + std::strerror(EEXIST)};
    }
    const bool written = writeAll(fd, text, error);
    // Closing can report a write error that came late; an error from writeAll is kept over it.
    if (::close(fd) != 0 && written) {
        error = std::strerror(errno);
    }
    if (!written || !error.empty()) {
        ::unlink(path.c_str());
        return {{}, path + ": " + error};
    }
    written_.push_back({file.getPath(), identity.device, identity.inode, text.size(), path});
    return {path, {}};
}
