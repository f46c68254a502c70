#pragma once

#include <cstdint>
#include <string>
#include <vector>

class File;

// Copies of the text of files whose bytes are not that text (an archive, UTF-16 text) or that
// cannot be opened again (standard input), for another program (an editor) to open at a line
// that is the same line as ours. Each file's text is written once, into a folder of this
// owner's own (mode 0700, a name no one can guess beforehand, so no other user can have made
// it or a file in it), each copy readable by its owner only (0600); later asks for the same
// file get the same copy. The owner removes its copies and the folder when it goes.
class DecodedCopies {
  public:
    // `bases`: where the folder may be made, tried in turn until one works.
    explicit DecodedCopies(std::vector<std::string> bases);
    ~DecodedCopies();
    DecodedCopies(const DecodedCopies&) = delete;
    DecodedCopies& operator=(const DecodedCopies&) = delete;

    // Whether another program reading the file's path would not read the lines we read.
    static bool needsCopy(const File& file);

    struct Copy {
        // The copy's path; empty when it could not be written.
        std::string path;
        // Why not, in a few words ("No space left on device").
        std::string error;
    };
    // The copy of the file's text, written now unless an earlier ask wrote it.
    Copy copyOf(const File& file);

    // The folder, once a copy made it; empty before.
    const std::string& folder() const { return folder_; }

  private:
    bool makeFolder(std::string& error);

    struct Written {
        std::string source;
        uint64_t device = 0;
        uint64_t inode = 0;
        size_t bytes = 0;
        std::string path;
    };
    std::vector<std::string> bases_;
    std::string folder_;
    std::vector<Written> written_;
};
