/*
 * Reads mailbox text in pieces and writes output files, both over stdio. The reader counts its
 * byte position itself as it takes bytes in, so a byte only peeked at is put back uncounted. The
 * writer holds one failure flag from opening to closing, so a caller can write many times and
 * judge by the final Close.
 */
#include "mailbox/piece.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PieceReader::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return false;
    struct stat st {};
    // On Linux fopen opens a directory for reading, and only the first read would fail.
    if (fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return false;
    }
    pos_ = 0;
    return true;
}

void PieceReader::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    pos_ = 0;
}

bool PieceReader::Seek(FILEPOS pos) {
    if (file_ == nullptr || fseeko(file_, pos, SEEK_SET) != 0) return false;
    pos_ = pos;
    return true;
}

bool PieceReader::AtEnd() {
    if (file_ == nullptr) return true;
    const int c = getc_unlocked(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
}

// With max 3, "ab\r\n" is one piece of 4 bytes; with max 2 it comes as "ab", then "\r\n".
bool PieceReader::Read(std::string& piece, int max) {
    piece.clear();
    if (file_ == nullptr) return false;
    int chars = 0;
    while (chars < max) {
        const int c = getc_unlocked(file_);
        if (c == EOF) break;
        piece.push_back(static_cast<char>(c));
        ++pos_;
        if (c == '\r') {
            // A CR LF pair is one character; keep both bytes.
            const int next = getc_unlocked(file_);
            if (next == '\n') {
                piece.push_back('\n');
                ++pos_;
                break;
            }
            // A lone CR does not end the piece; the byte after it is read again in the next round.
            if (next != EOF) std::ungetc(next, file_);
        }
        ++chars;
        if (c == '\n') break;
    }
    return !piece.empty();
}

bool StartsWithLineEnd(const std::string& piece) {
    return (!piece.empty() && piece[0] == '\n') || (piece.size() >= 2 && piece[0] == '\r' && piece[1] == '\n');
}

bool IsControlPiece(const std::string& piece, bool second) {
    if (!piece.empty() && piece[0] == '\x01') return true;
    return second && piece.size() >= 2 && piece[1] == '\x01';
}

bool OutFile::Open(const std::string& path, const char* mode) {
    Close();
    failed_ = false;
    file_ = std::fopen(path.c_str(), mode);
    return file_ != nullptr;
}

bool OutFile::CreatePrivate(const std::string& path) {
    Close();
    failed_ = false;
    // Without O_TRUNC, an existing file keeps its content until the checks below have passed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return false;
    }
    // The mode given to open applies only to a file it creates; an existing one gets 0600 here.
    if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
        ::close(fd);
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

bool OutFile::Write(const std::string& text) {
    if (file_ == nullptr) return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    return !failed_;
}

bool OutFile::Flush() {
    if (file_ == nullptr) return false;
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) failed_ = true;
    return !failed_;
}

bool OutFile::Close() {
    if (file_ == nullptr) return !failed_;
    // fclose writes out what stdio still buffers, so a full disk may show only here.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}
