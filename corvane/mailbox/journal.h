// The commit's journal: what a commit in progress has done and what is
// left, kept beside its private copy of the new mailbox in the user's state
// directory, so that a commit cut short at any moment is carried to its end
// at the next opening of the mailbox.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mailfile/directory.h"
#include "platform/platform.h"

// A running checksum of a byte stream, the same however the stream is cut
// into pieces.  Not cryptographic: it tells a torn or changed file.
class Checksum {
public:
    void Add(const char* bytes, std::size_t size);
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    std::uint64_t Value() const;

private:
    void Stripe(const unsigned char* p);
    std::uint64_t lanes_[4] = {0x9e3779b185ebca87ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                               0x27d4eb2f165667c5ULL};
    unsigned char pending_[32] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t total_ = 0;
};

struct Journal {
    // kCopying: the copy and the moved messages are being written, the
    // mailbox is untouched.  kPrepared: they are on disk.  kRewriting: the
    // mailbox is being written.  kUndoing: the commit was given up before
    // the rewrite, and the moved messages are being taken out of the
    // read-mail file again.
    enum State { kCopying, kPrepared, kRewriting, kUndoing };
    State state = kCopying;
    // The mailbox: the name the user gave, and the file it was.
    std::string mailbox;
    dev_t device = 0;
    ino_t inode = 0;
    // What was indexed: the rewrite starts at `start`; the last message's
    // share begins at `lastStart` and its disposition (kept 0, moved 1,
    // dropped 2) is applied under the lock.  `regionSum` is over the
    // mailbox's bytes from `start` to `indexedLength`.
    FILEPOS start = 0;
    FILEPOS lastStart = 0;
    FILEPOS indexedLength = 0;
    int lastDisposition = 0;
    std::uint64_t regionSum = 0;
    // The private copy: the new content from `start` on.
    std::string copy;
    FILEPOS copyLength = 0;
    std::uint64_t copySum = 0;
    // The read-mail file: its length before the commit and after the
    // messages moved so far.  No name when nothing moves.
    std::string mailRead;
    dev_t mailReadDevice = 0;
    ino_t mailReadInode = 0;
    FILEPOS mailReadBefore = 0;
    FILEPOS mailReadAfter = 0;
    // kRewriting: the mailbox's length under the lock, the new length, and
    // the checksum of all the old bytes from the new length to the locked
    // length (which the rewrite never writes): they tell whether the
    // truncation took place, and that nothing else changed that part.
    FILEPOS lockedLength = 0;
    FILEPOS newLength = 0;
    FILEPOS sampleLength = 0;
    std::uint64_t sampleSum = 0;
};

// The prefix of the names of every private file of a commit of the
// mailbox `device`/`inode`: "commit-DEV-INO-".
std::string CommitFilePrefix(dev_t device, ino_t inode);

// Writes the journal whole (through a temporary file, renamed), flushed to
// disk with its directory.  False when that could not be done.
bool WriteJournal(const std::string& path, const Journal& journal);
// False when the file is missing, torn or not a journal.
bool ReadJournal(const std::string& path, Journal& journal);
// Removes a file of the state directory and flushes the directory.
void RemoveStateFile(const std::string& path);
// The files in `directory` whose names begin with `prefix` and end with
// `suffix` (".journal" for the journals, ".new" for the copies).
std::vector<std::string> FilesNamed(const std::string& directory, const std::string& prefix, const char* suffix);
