// Reading message text in pieces: a piece is one line, or part of a longer
// line, of at most a given number of characters.  A CR LF pair counts as one
// character and both bytes are kept, so copies keep the mailbox's bytes and
// positions are bytes on disk.
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform.h"

class PieceReader {
public:
    PieceReader() = default;
    explicit PieceReader(const std::string& path) { Open(path); }
    ~PieceReader() { Close(); }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    void Close();

    bool Seek(FILEPOS pos);
    FILEPOS Tell() const { return pos_; }
    bool AtEnd();  // nothing more to read

    // Reads a piece of at most `max` characters, ending after the first line
    // end when one comes first.  False (and an empty piece) at the end.
    bool Read(std::string& piece, int max);

private:
    std::FILE* file_ = nullptr;
    FILEPOS pos_ = 0;
};

// A piece that begins with a line end ("\n" or "\r\n"): an empty line.
bool StartsWithLineEnd(const std::string& piece);
// A control line of the mailbox: its first byte, or (when `second` is set)
// its first or its second byte, is 0x01.
bool IsControlPiece(const std::string& piece, bool second);

// Output files written by the program: RAII over stdio.
class OutFile {
public:
    OutFile() = default;
    ~OutFile() { Close(); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // mode "w" (create or empty) or "a" (append, create when missing).
    bool Open(const std::string& path, const char* mode);
    // Creates a new file for the user's mail: mode 0600, not through a
    // symbolic link; an existing file of the user's own is replaced.
    bool CreatePrivate(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const std::string& text);
    bool Flush();  // fflush and fsync
    bool Close();  // false when something could not be written
    std::FILE* Handle() { return file_; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
