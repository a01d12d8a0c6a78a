#include "rewrite.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "journal.h"
#include "status.h"
#include "mailbox/mailbox.h"
#include "mailfile/append.h"
#include "mailfile/blockio.h"
#include "mailfile/directory.h"
#include "mailfile/fromline.h"
#include "mailfile/lock.h"

using mailfile::CopyStatus;
using mailfile::FileSizeSignalIgnored;
using mailfile::ForwardReader;
using mailfile::MailboxLock;
using mailfile::ReadAt;
using mailfile::SizeOf;
using mailfile::WriteAt;

namespace {

constexpr std::size_t kBlock = 1 << 20;  // of a write
constexpr FILEPOS kWriteBehind = 8 << 20;
constexpr std::size_t kSeparatorMax = 256;  // of a separator line, looked at
constexpr std::size_t kLineMax = 1024;      // of the line after the indexed end, looked at

constexpr const char* kNoMailbox = "Mailbox empty";
constexpr const char* kNoTmpFile = "Could not create TMP file.";
constexpr const char* kNoMailRead = "Could not open MailRead file.";
constexpr const char* kTmpWriteFailed = "Could not write TMP file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailReadWriteFailed =
    "Could not write MailRead file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailboxLocked = "Mailbox is locked by another program.\nThe mailbox was not changed.";
constexpr const char* kNoLock = "Could not lock the mailbox.\nThe mailbox was not changed.";
constexpr const char* kMailboxUnreadable = "Could not read the mailbox.\nThe mailbox was not changed.";
constexpr const char* kMailboxChanged = "The mailbox was changed by another program.\nThe mailbox was not changed.";
constexpr const char* kMailboxReadOnly = "The mailbox is read-only.\nThe mailbox was not changed.";
constexpr const char* kRewriteFailed =
    "Could not write the mailbox (disk full?).\nThe commit will be finished when the mailbox is next opened; "
    "until then the new mailbox is kept in %s.";
constexpr const char* kKeptWhole =
    "The last message was still arriving when the list was made.\nIt was left in the mailbox and its marks were "
    "dropped.";
constexpr const char* kRecovered = "An interrupted commit of %s was finished.";
constexpr const char* kRecoveryGivenUp =
    "An interrupted commit of %s was given up before it changed the mailbox.\nThe mailbox was not changed.";
constexpr const char* kRecoveryUndone =
    "An interrupted commit of %s was given up: the mailbox was changed by another program.\nThe mailbox was not "
    "changed.";
constexpr const char* kRecoveryCopyDamaged =
    "An interrupted commit of %s was given up: its copy of the new mailbox is damaged.\nThe mailbox was not "
    "changed.";
constexpr const char* kRecoveryFailed =
    "An interrupted commit of %s could not be finished yet (%s).\nThe mailbox was not changed; the new mailbox is "
    "kept in %s until the commit is finished.";
constexpr const char* kRecoveryKept =
    "An interrupted commit of %s was given up: %s.\nThe mailbox was left as it is; the new mailbox the commit made "
    "is kept in %s.";
constexpr const char* kJournalDamaged =
    "An interrupted commit of %s left a damaged journal.\nThe mailbox was left as it is; the new mailbox the commit "
    "made is kept in %s.";
constexpr const char* kJournalDamagedNoCopy =
    "An interrupted commit of %s left a damaged journal.\nThe mailbox was left as it is.";
constexpr const char* kJournalMissing =
    "An interrupted commit of %s left the new mailbox it made without its journal.\nThe mailbox was left as it is; "
    "the new mailbox the commit made is kept in %s.";
constexpr const char* kCommitPending =
    "An interrupted commit of this mailbox is not finished yet.\nThe mailbox was not changed.";
constexpr const char* kMailReadForeign = "The MailRead file belongs to another user.\nThe mailbox was not changed.";

enum Disposition { kKept = 0, kMoved = 1, kDropped = 2 };
// A kept message whose header gets the read state it is to say: this bit
// with the flags of status.h in the low ones (the journal keeps the last
// message's the same way).
constexpr int kStamped = 16;
bool IsStamped(int d) { return (d & kStamped) != 0; }
unsigned StampOf(int d) { return static_cast<unsigned>(d) & kStatusAll; }

std::string Format(const char* format, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    std::string out;
    int arg = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg == 0 ? a : arg == 1 ? b : c;
            ++arg;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Writes at the end of a file through a large buffer, keeping a checksum
// of what it wrote and starting the disk's work as it goes.
class Appender {
public:
    Appender() : buffer_(std::make_unique<char[]>(kBlock)) {}
    void Attach(int fd, FILEPOS at) {
        fd_ = fd;
        at_ = at;
        nudged_ = at;
        failed_ = false;
    }
    FILEPOS End() const { return at_ + static_cast<FILEPOS>(used_); }
    bool Failed() const { return failed_; }
    Checksum& Sum() { return sum_; }
    bool Write(const char* bytes, std::size_t size) {
        sum_.Add(bytes, size);
        while (!failed_ && size > 0) {
            const std::size_t take = std::min(size, kBlock - used_);
            std::memcpy(buffer_.get() + used_, bytes, take);
            used_ += take;
            bytes += take;
            size -= take;
            if (used_ == kBlock) Drain();
        }
        return !failed_;
    }
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Sync() {
        Drain();
        if (!failed_ && fdatasync(fd_) != 0) failed_ = true;
        return !failed_;
    }

private:
    void Drain() {
        if (failed_ || used_ == 0) return;
        if (!WriteAt(fd_, at_, buffer_.get(), used_)) failed_ = true;
        at_ += static_cast<FILEPOS>(used_);
        used_ = 0;
        if (at_ - nudged_ >= kWriteBehind) {
            sync_file_range(fd_, nudged_, at_ - nudged_, SYNC_FILE_RANGE_WRITE);
            nudged_ = at_;
        }
    }
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int fd_ = -1;
    FILEPOS at_ = 0;
    FILEPOS nudged_ = 0;
    bool failed_ = false;
    Checksum sum_;
};

// A reader of `fd` with a block no larger than a range of `size` needs.
ForwardReader ReaderFor(int fd, FILEPOS size) {
    return ForwardReader(fd, static_cast<std::size_t>(std::clamp<FILEPOS>(size, 1, ForwardReader::kBlock)));
}

// Copies [from, to) of `in` to `out` (or, with `out` null, only reads it);
// `sum` sees every byte read.  False when reading stopped short.
bool CopyRange(int in, FILEPOS from, FILEPOS to, Appender* out, Checksum* sum, const std::function<void()>& yield) {
    ForwardReader reader = ReaderFor(in, to - from);
    const auto take = [&](std::string_view bytes) {
        if (sum != nullptr) sum->Add(bytes.data(), bytes.size());
        if (out != nullptr) out->Write(bytes.data(), bytes.size());
        if (yield) yield();
        return true;
    };
    return mailfile::CopyRange(reader, from, to, take) == CopyStatus::kDone;
}

// Hands the bytes of `in` from its position up to `end` to `to` (none:
// passed over) and to `sum`.  False when the file ends first.
bool Take(BlockReader& in, FILEPOS end, Appender* to, Checksum& sum) {
    while (in.Tell() < end) {
        const std::size_t avail = in.Avail(1);
        if (avail == 0) return false;
        const auto take = static_cast<std::size_t>(std::min<FILEPOS>(end - in.Tell(), static_cast<FILEPOS>(avail)));
        sum.Add(in.Data(), take);
        if (to != nullptr) to->Write(in.Data(), take);
        in.Skip(take);
    }
    return true;
}

// The header of the message at `in` with the read state `stamp` written
// into it (status.cpp); `sum` sees the bytes as they were.  The rest of the
// message is the caller's to take.
bool TakeStamped(BlockReader& in, FILEPOS start, FILEPOS end, Appender& to, Checksum& sum, unsigned stamp) {
    if (in.Tell() < start && !Take(in, start, &to, sum)) return false;  // text in front of the first message
    std::string header, blank;
    ReadHeader(in, end, header, blank);
    if (header.empty()) return !in.Failed();
    sum.Add(header.data(), header.size());
    sum.Add(blank.data(), blank.size());
    const std::string stamped = StampedHeader(header, stamp);
    to.Write(stamped.data(), stamped.size());
    to.Write(blank.data(), blank.size());
    return true;
}

std::uint64_t SumOfRange(int fd, FILEPOS from, FILEPOS to, bool& ok, const std::function<void()>& yield) {
    Checksum sum;
    ok = CopyRange(fd, from, to, nullptr, &sum, yield);
    return sum.Value();
}

// The separator line that `bytes` start with: up to its line end, at most
// kSeparatorMax bytes.
std::string_view SeparatorLine(std::string_view bytes) {
    bytes = bytes.substr(0, kSeparatorMax);
    if (const auto end = bytes.find('\n'); end != std::string_view::npos) bytes = bytes.substr(0, end + 1);
    return bytes;
}

// The line at `at`: up to its line end, at most `max` bytes.  Empty when
// nothing can be read there.
std::string LineAt(int fd, FILEPOS at, std::size_t max) {
    std::string line(max, '\0');
    ssize_t got;
    do got = pread(fd, line.data(), max, at);
    while (got < 0 && errno == EINTR);
    line.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end + 1);
    return line;
}

// The line that ends before `at` (its line end cut), at most kLineMax.
std::string LineBefore(int fd, FILEPOS at) {
    const FILEPOS from = std::max<FILEPOS>(0, at - static_cast<FILEPOS>(kLineMax));
    std::string line(static_cast<std::size_t>(at - from), '\0');
    if (!ReadAt(fd, from, line.data(), line.size())) return {};
    if (!line.empty()) line.pop_back();
    if (const auto start = line.rfind('\n'); start != std::string::npos) line.erase(0, start + 1);
    return line;
}

// Under the lock: where the last indexed message, whose share starts at
// `start`, ends, now that the mailbox is `length` long; -1 when it goes on
// past `end`, where the index stopped, because its delivery had not
// ended.  A last line that the index saw without its line end and that
// turns out to be the separator line of the next message ends it.
FILEPOS LastMessageEnd(int fd, FILEPOS start, FILEPOS end, FILEPOS length, const StartsMessageRule& startsMessage) {
    if (length <= end || end == 0) return end;
    char before = 0;
    if (!ReadAt(fd, end - 1, &before, 1)) return -1;
    FILEPOS lineStart = end;
    if (before != '\n') {  // a line cut short: where it starts
        const FILEPOS from = std::max(start, end - static_cast<FILEPOS>(kLineMax));
        std::string tail(static_cast<std::size_t>(end - from), '\0');
        if (!ReadAt(fd, from, tail.data(), tail.size())) return -1;
        const auto newline = tail.rfind('\n');
        if (newline == std::string::npos) return -1;
        lineStart = from + static_cast<FILEPOS>(newline) + 1;
    }
    const std::string line = LineAt(fd, lineStart, kLineMax);
    if (lineStart <= start || !startsMessage(line, mailfile::IsBlankLine(LineBefore(fd, lineStart)))) return -1;
    return lineStart;
}

// The moved bytes `bytes` stand at `after` in the read-mail file, once:
// a first part left by a commit cut short is written again, a whole copy
// is not written twice.
bool EnsureAppended(int fd, FILEPOS after, const std::string& bytes) {
    const FILEPOS size = SizeOf(fd);
    if (size < 0) return false;
    FILEPOS at = size;
    if (size > after && size <= after + static_cast<FILEPOS>(bytes.size())) {
        std::string there(static_cast<std::size_t>(size - after), '\0');
        if (ReadAt(fd, after, there.data(), there.size()) && bytes.compare(0, there.size(), there) == 0) {
            if (there.size() == bytes.size()) return true;
            at = after;
        }
    }
    return WriteAt(fd, at, bytes.data(), bytes.size()) && ftruncate(fd, at + static_cast<FILEPOS>(bytes.size())) == 0 &&
           fdatasync(fd) == 0;
}

// Writes `size` bytes of the copy over the mailbox from `at`.
bool WriteOver(int copy, FILEPOS size, int mailbox, FILEPOS at, const std::function<void()>& yield) {
    ForwardReader reader = ReaderFor(copy, size);
    FILEPOS done = 0, nudged = 0;
    const auto put = [&](std::string_view bytes) {
        if (!WriteAt(mailbox, at + done, bytes.data(), bytes.size())) return false;
        done += static_cast<FILEPOS>(bytes.size());
        if (done - nudged >= kWriteBehind) {
            sync_file_range(mailbox, at + nudged, done - nudged, SYNC_FILE_RANGE_WRITE);
            nudged = done;
        }
        if (yield) yield();
        return true;
    };
    return mailfile::CopyRange(reader, 0, size, put) == CopyStatus::kDone;
}

// One commit, or one recovery, of one mailbox.
struct Rewrite {
    FileSizeSignalIgnored noSignal;
    std::function<void()> yield;
    StartsMessageRule startsMessage;
    Journal journal;
    std::string journalPath;
    Descriptor copy;  // holds an fcntl lock while the commit lives
    Appender copyOut;
    MailboxLock mailReadLock;
    Appender mailReadOut;
    bool mailReadWritten = false;
    bool mailReadCreated = false;
    MailboxLock lock;
    std::string note;
    bool journalWritten = false;

    // Forgets a commit that did not begin its rewrite: the read-mail file
    // loses what this commit put there (when nothing came after it), then
    // the copy goes, then the journal.  Until the read-mail file is cut
    // back the journal says that this is what is left to do, so that a
    // commit killed here is undone, not carried on, at the next opening.
    void Abandon() {
        lock.Release();
        if (journalWritten && journal.state == Journal::kPrepared) {
            journal.state = Journal::kUndoing;
            if (!WriteJournal(journalPath, journal)) {
                // It cannot say so: better the moved messages twice than
                // a journal that carries on without them.
                RemoveStateFile(journalPath);
                journalWritten = false;
            }
        }
        CutBackMailRead();
        mailReadLock.Release();
        if (!journal.copy.empty()) RemoveStateFile(journal.copy);
        copy.Close();
        if (journalWritten) RemoveStateFile(journalPath);
        journalWritten = false;
    }

    void CutBackMailRead() {
        if (mailReadLock.Held()) {
            const int fd = mailReadLock.Descriptor();
            const FILEPOS size = SizeOf(fd);
            FILEPOS wrote = std::max(mailReadOut.End(), journal.mailReadAfter);
            if (journal.lastDisposition == kMoved) wrote += journal.indexedLength - journal.lastStart;
            if (size >= journal.mailReadBefore && size <= wrote &&
                ftruncate(fd, journal.mailReadBefore) == 0)
                fdatasync(fd);
            if (mailReadCreated && SizeOf(fd) == 0) RemoveStateFile(journal.mailRead);
        }
    }
};

// Holds the read-mail file's lock and opens it at its end; creates it
// (0600, not through a link, its directory flushed) when missing.  `same`
// when it is the mailbox.  Like every file that receives the user's mail,
// it must be the user's own, whether named directly or through a link.
const char* OpenMailRead(Rewrite& w, const std::string& name, const struct stat& mailbox, bool& same) {
    same = false;
    mailfile::CreateIfMissing(name, w.mailReadCreated);  // its directory flushed when made
    if (w.mailReadLock.Take(name, w.yield) != mailfile::Status::kOk) {
        if (w.mailReadCreated) RemoveStateFile(name);
        return kNoMailRead;
    }
    struct stat st {};
    if (fstat(w.mailReadLock.Descriptor(), &st) != 0) return kNoMailRead;
    if (st.st_dev == mailbox.st_dev && st.st_ino == mailbox.st_ino) {
        same = true;
        w.mailReadLock.Release();
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        w.mailReadLock.Release();
        return kMailReadForeign;
    }
    w.journal.mailRead = name;
    w.journal.mailReadDevice = st.st_dev;
    w.journal.mailReadInode = st.st_ino;
    w.journal.mailReadBefore = st.st_size;
    w.mailReadOut.Attach(w.mailReadLock.Descriptor(), st.st_size);
    return nullptr;
}

// Before the first moved message: a read-mail file that does not end with
// a line end (an append cut short) gets one.
bool StartMailRead(Rewrite& w) {
    if (w.mailReadWritten) return true;
    w.mailReadWritten = true;
    const std::string lead =
        mailfile::LeadAt(w.mailReadLock.Descriptor(), w.journal.mailReadBefore, mailfile::Separation::kOwnLine);
    return lead.empty() || w.mailReadOut.Write(lead);
}

// Locks a fresh file of our own (nobody else holds it) for as long as this
// program lives: the sign that its commit still runs.
void HoldCopy(int fd) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &region);
}

// The copy, made unnamed, locked, and only then given its name: another
// program opening the mailbox meanwhile sees a copy with no journal yet,
// and must find it held, or it takes it for one left behind and removes
// it (and the journal's temporary file with it) from under this commit.
// Where files cannot be made unnamed, it is made by its name and locked
// at once.
int MakeCopy(const std::string& directory, const std::string& prefix, std::string& name) {
    const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        HoldCopy(unnamed);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < 16; ++attempt) {
            unsigned char random[6];
            if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
            name = prefix;
            for (const unsigned char r : random) name += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[r % 62];
            name += ".new";
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return unnamed;
            if (errno != EEXIST) break;
        }
        ::close(unnamed);
        return -1;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    name = prefix + "XXXXXX.new";
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd >= 0) HoldCopy(fd);
    return fd;
}

bool CreateCopy(Rewrite& w, const std::string& directory) {
    std::string name;
    const int fd = MakeCopy(directory, directory + "/" + CommitFilePrefix(w.journal.device, w.journal.inode), name);
    if (fd < 0) return false;
    mailfile::SyncDirectoryOf(name);
    w.copy.fd = fd;
    w.journal.copy = name;
    w.journalPath = name.substr(0, name.size() - 4) + ".journal";
    w.copyOut.Attach(fd, 0);
    return true;
}

// Under the lock: the region the commit copied, from `start` to the
// indexed end, stands byte for byte as it was copied.  Another program
// may have changed it in place (a flag rewritten, a message taken out):
// a change of the same length keeps the length and every separator line,
// and the rewrite would undo it.
bool RegionAsCopied(Rewrite& w) {
    const Journal& j = w.journal;
    const int fd = w.lock.Descriptor();
    bool read = true;
    return SizeOf(fd) >= j.indexedLength && SumOfRange(fd, j.start, j.indexedLength, read, w.yield) == j.regionSum &&
           read;
}

// Step 2 and what follows, for a commit and for a recovery alike: the lock
// is held and the mailbox checked.  Carries the journal to its end.
const char* FinishUnderLock(Rewrite& w) {
    Journal& j = w.journal;
    const int fd = w.lock.Descriptor();
    const FILEPOS length = SizeOf(fd);
    if (length < j.indexedLength) return kMailboxChanged;

    // The last message, held back until now.
    int last = j.lastDisposition;
    FILEPOS lastEnd = j.indexedLength;
    if (last != kKept && j.lastStart < j.indexedLength) {
        lastEnd = LastMessageEnd(fd, j.lastStart, j.indexedLength, length, w.startsMessage);
        if (lastEnd < 0) {
            // Grown past what can be told apart: kept as it is, unstamped.
            if (!IsStamped(last)) w.note = kKeptWhole;
            last = kKept;
        }
    }
    if (IsStamped(last)) {  // kept, with its header stamped
        std::string message(static_cast<std::size_t>(lastEnd - j.lastStart), '\0');
        if (!ReadAt(fd, j.lastStart, message.data(), message.size())) return kMailboxUnreadable;
        const std::string stamped = StampedMessage(message, StampOf(last));
        w.copyOut.Write(stamped.data(), stamped.size());
    }
    if (last == kMoved) {
        const int readFd = w.mailReadLock.Descriptor();
        // After a read-mail file cut short, a line of its own.
        std::string moved = j.mailReadAfter == j.mailReadBefore
                                ? mailfile::LeadAt(readFd, j.mailReadBefore, mailfile::Separation::kOwnLine)
                                : std::string();
        const std::size_t at = moved.size();
        moved.resize(at + static_cast<std::size_t>(lastEnd - j.lastStart));
        if (!ReadAt(fd, j.lastStart, moved.data() + at, moved.size() - at)) return kMailboxUnreadable;
        if (!EnsureAppended(readFd, j.mailReadAfter, moved)) return kMailReadWriteFailed;
        w.mailReadOut.Attach(readFd, SizeOf(readFd));
    }
    // What arrived after the index, and the last message when it stays.
    if (!CopyRange(fd, last == kKept ? j.lastStart : lastEnd, length, &w.copyOut, nullptr, w.yield))
        return kMailboxUnreadable;
    if (!w.copyOut.Sync()) return kTmpWriteFailed;

    j.state = Journal::kRewriting;
    j.lockedLength = length;
    j.copyLength = w.copyOut.End();
    j.copySum = w.copyOut.Sum().Value();
    j.newLength = j.start + j.copyLength;
    j.sampleLength = length - j.newLength;
    bool read = true;
    j.sampleSum = SumOfRange(fd, j.newLength, j.newLength + j.sampleLength, read, w.yield);
    if (!read) return kMailboxUnreadable;
    if (!WriteJournal(w.journalPath, j)) return kTmpWriteFailed;
    w.journalWritten = true;

    // From here on the journal finishes what is begun.
    if (j.newLength != length || j.copyLength > 0) {
        if (!WriteOver(w.copy.fd, j.copyLength, fd, j.start, w.yield) ||
            ftruncate(fd, j.newLength) != 0 || fsync(fd) != 0) {
            return kRewriteFailed;
        }
    }
    // The copy before the journal: a copy is never left with content and
    // no journal, which would mean that its journal was lost.
    RemoveStateFile(j.copy);
    w.copy.Close();
    RemoveStateFile(w.journalPath);
    w.journalWritten = false;
    w.lock.Release();
    w.mailReadLock.Release();
    return nullptr;
}

const char* TakeMailboxLock(Rewrite& w) {
    switch (w.lock.Take(w.journal.mailbox, w.yield)) {
    case mailfile::Status::kOk:
        break;
    case mailfile::Status::kBusy:
        return kMailboxLocked;
    case mailfile::Status::kCannotLock:
        return kNoLock;
    default:
        return kMailboxChanged;
    }
    struct stat st {};
    if (fstat(w.lock.Descriptor(), &st) != 0 || st.st_dev != w.journal.device || st.st_ino != w.journal.inode)
        return kMailboxChanged;
    return nullptr;
}

// The separator line of the message that starts at `start`, looked at in
// the block `in` holds when it is there.
std::string_view SeparatorAt(BlockReader& in, FILEPOS start, std::string& apart) {
    if (in.Tell() == start) return SeparatorLine(std::string_view(in.Data(), in.Avail(kSeparatorMax)));
    apart = LineAt(in.Descriptor(), start, kSeparatorMax);  // not where the copy stands: read on its own
    return apart;
}

// Step 1: the messages from `first` on into the copy and the read-mail
// file, the last one only looked at; each one's separator line checked,
// and every byte of the region in the journal's checksum, to be looked at
// again under the lock.
const char* CopyMessages(Rewrite& w, BlockReader& in, CommitIndex& index, int first,
                         const std::vector<char>& dispositions) {
    Journal& j = w.journal;
    const int count = index.Count();
    Checksum region;
    std::string apart;
    if (!in.Seek(j.start)) return kMailboxUnreadable;
    index.Yield();
    FILEPOS yielded = j.start;
    for (int i = first; i < count; ++i) {
        const std::string_view line = SeparatorAt(in, index.Start(i), apart);
        if (!mailfile::IsSeparatorLine(line)) return in.Failed() ? kMailboxUnreadable : kMailboxChanged;
        const char d = i < count - 1 ? dispositions[static_cast<std::size_t>(i)] : static_cast<char>(kDropped);
        if (d == kMoved && !StartMailRead(w)) return kMailReadWriteFailed;
        Appender* to = d == kKept || IsStamped(d) ? &w.copyOut : d == kMoved ? &w.mailReadOut : nullptr;
        if (IsStamped(d) && !TakeStamped(in, index.Start(i), index.End(i), *to, region, StampOf(d)))
            return in.Failed() ? kMailboxUnreadable : kMailboxChanged;
        if (!Take(in, index.End(i), to, region)) return in.Failed() ? kMailboxUnreadable : kMailboxChanged;
        if (w.copyOut.Failed()) return kTmpWriteFailed;
        if (w.mailReadOut.Failed()) return kMailReadWriteFailed;
        if (in.Tell() - yielded >= static_cast<FILEPOS>(BlockReader::kBlock)) {
            index.Yield();
            yielded = in.Tell();
        }
    }
    j.regionSum = region.Value();
    if (!w.copyOut.Sync()) return kTmpWriteFailed;
    if (w.mailReadWritten && !w.mailReadOut.Sync()) return kMailReadWriteFailed;
    j.copyLength = w.copyOut.End();
    j.copySum = w.copyOut.Sum().Value();
    j.mailReadAfter = w.mailReadLock.Held() ? w.mailReadOut.End() : 0;
    return nullptr;
}

// Another program of ours is still at this commit: it holds an fcntl lock
// on its copy for as long as it lives.
bool CommitIsAlive(const std::string& copy) {
    const int fd = ::open(copy.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_GETLK, &region) == 0 && region.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The journal's own copy, by name: "X.journal" goes with "X.new".
std::string CopyOfJournal(const std::string& journal) {
    return journal.substr(0, journal.size() - std::strlen(".journal")) + ".new";
}

// A journal of the file, damaged or not, whose commit no longer runs.
bool HasUnfinishedCommit(dev_t device, ino_t inode) {
    const std::string directory = StateDirectory(false);
    if (directory.empty()) return false;
    for (const std::string& journal : FilesNamed(directory, CommitFilePrefix(device, inode), ".journal"))
        if (!CommitIsAlive(CopyOfJournal(journal))) return true;
    return false;
}

}  // namespace

CommitOutcome CommitInPlace(const std::string& mailbox, const std::string& mailRead, CommitIndex& index,
                            const StartsMessageRule& startsMessage) {
    CommitOutcome out;
    Rewrite w;
    w.yield = [&index] { index.Yield(); };
    w.startsMessage = startsMessage;
    Journal& j = w.journal;
    j.mailbox = mailbox;

    const std::string resolved = mailfile::ResolvedPath(mailbox);
    // Read without a lock, so closed again before the lock is taken (a
    // descriptor closed would end this process's fcntl lock of the file).
    BlockReader in;
    struct stat st {};
    if (mailbox.empty() || !in.Open(resolved) || fstat(in.Descriptor(), &st) != 0) {
        out.failure = kNoMailbox;
        return out;
    }
    j.device = st.st_dev;
    j.inode = st.st_ino;

    // A commit cut short and not yet finished decides what the mailbox
    // is: nothing is written over it until that commit is finished.
    if (HasUnfinishedCommit(st.st_dev, st.st_ino)) {
        out.failure = kCommitPending;
        return out;
    }
    bool keepsReadMail = mailRead.empty();
    if (!keepsReadMail) {
        if (const char* failure = OpenMailRead(w, mailRead, st, keepsReadMail)) {
            out.failure = failure;
            return out;
        }
    }
    // Where the rewrite starts: the first message that does not stay.
    const int count = index.Count();
    std::vector<char> dispositions(static_cast<std::size_t>(count), kKept);
    int first = -1;
    for (int i = 0; i < count; ++i) {
        const CommitMark mark = index.Mark(i);
        char d = mark == CommitMark::kDeleted ? kDropped : mark == CommitMark::kRead && !keepsReadMail ? kMoved : kKept;
        if (d == kKept) {
            if (const unsigned stamp = index.Stamp(i); stamp != 0) d = static_cast<char>(kStamped | stamp);
        }
        dispositions[static_cast<std::size_t>(i)] = d;
        if (d != kKept && first < 0) first = i;
    }
    if (first < 0) {  // nothing changes
        w.mailReadLock.Release();
        out.result = 1;
        return out;
    }
    if (access(resolved.c_str(), W_OK) != 0) {
        w.Abandon();
        out.failure = kMailboxReadOnly;
        return out;
    }
    j.start = first == 0 ? 0 : index.End(first - 1);
    j.lastStart = count == 1 ? 0 : index.End(count - 2);
    j.indexedLength = index.End(count - 1);
    j.lastDisposition = dispositions[static_cast<std::size_t>(count - 1)];

    const std::string directory = StateDirectory();
    if (directory.empty() || !CreateCopy(w, directory)) {
        w.Abandon();
        out.failure = kNoTmpFile;
        return out;
    }
    const char* failure = nullptr;
    // The journal first, so that moved messages a kill cuts short are
    // taken out of the read-mail file again at the next opening.
    if (!WriteJournal(w.journalPath, j)) failure = kTmpWriteFailed;
    if (failure == nullptr) w.journalWritten = true;
    if (failure == nullptr) failure = CopyMessages(w, in, index, first, dispositions);
    j.state = Journal::kPrepared;
    if (failure == nullptr && !WriteJournal(w.journalPath, j)) failure = kTmpWriteFailed;
    in.Close();

    if (failure == nullptr) failure = TakeMailboxLock(w);
    if (failure == nullptr && !RegionAsCopied(w)) failure = kMailboxChanged;
    if (failure == nullptr) failure = FinishUnderLock(w);
    if (failure == kRewriteFailed) {  // the journal stays, for the next opening
        w.lock.Release();
        w.mailReadLock.Release();
        out.failure = Format(kRewriteFailed, j.copy);
        return out;
    }
    if (failure != nullptr) {
        w.Abandon();
        out.failure = failure;
        return out;
    }
    out.result = 1;
    out.note = w.note;
    return out;
}

namespace {

// Claims the commit's copy for this recovery, as the commit itself holds
// it: false when another program of ours holds it.  A missing copy is no
// one's.
bool ClaimCopy(Rewrite& w) {
    w.copy.fd = ::open(w.journal.copy.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (w.copy.fd < 0) return true;
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    return fcntl(w.copy.fd, F_SETLK, &region) == 0;
}

// The copy, read whole: its checksum is the journal's.  `sum` carries on
// from its end.
bool CopyIsWhole(Rewrite& w, Checksum& sum) {
    const Journal& j = w.journal;
    if (w.copy.fd < 0 || SizeOf(w.copy.fd) < j.copyLength) return false;
    if (!CopyRange(w.copy.fd, 0, j.copyLength, nullptr, &sum, w.yield)) return false;
    return sum.Value() == j.copySum && ftruncate(w.copy.fd, j.copyLength) == 0;
}

// Why, in the words of a failure text: its first line, its first letter
// small, its full stop gone.
std::string Why(const char* failure) {
    std::string why = failure;
    if (const auto end = why.find('\n'); end != std::string::npos) why.resize(end);
    if (!why.empty() && why.back() == '.') why.pop_back();
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
}

// Keeps a copy that will not be written back under a name that no
// clean-up removes, and says where it is; empty when there was nothing
// in it to keep.
std::string KeepCopy(const std::string& copy) {
    struct stat st {};
    if (lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (st.st_size == 0) {
        RemoveStateFile(copy);
        return {};
    }
    const std::string kept = copy.substr(0, copy.size() - std::strlen(".new")) + ".kept";
    if (std::rename(copy.c_str(), kept.c_str()) != 0) return copy;
    mailfile::SyncDirectoryOf(kept);
    return kept;
}

// A commit that cannot be carried to its end and will not be tried again:
// its copy kept, its journal gone, the mailbox as it is.
std::string GiveUp(Rewrite& w, const std::string& why) {
    w.copy.Close();
    const std::string kept = KeepCopy(w.journal.copy);
    RemoveStateFile(w.journalPath);
    if (kept.empty()) return Format(kRecoveryKept, w.journal.mailbox, why, "no file (the copy is gone)");
    return Format(kRecoveryKept, w.journal.mailbox, why, kept);
}

std::string Finished(const Rewrite& w, const char* failure) {
    if (failure == nullptr) return Format(kRecovered, w.journal.mailbox);
    if (failure == kRewriteFailed) return Format(kRewriteFailed, w.journal.copy);
    return Format(kRecoveryFailed, w.journal.mailbox, Why(failure), w.journal.copy);
}

// The mailbox holds the new content from the start on: the rewrite and
// the truncation took place (mail may have been added since).
bool HoldsNewContent(Rewrite& w) {
    const Journal& j = w.journal;
    const int fd = w.lock.Descriptor();
    bool read = true;
    return SizeOf(fd) >= j.newLength && SumOfRange(fd, j.start, j.newLength, read, w.yield) == j.copySum &&
           read;
}

// A journal whose rewrite had begun.  It is carried on only while the
// part the rewrite never writes, from the new length to the old one,
// stands as it stood under the lock; once that part is gone, only when
// the new content stands in the mailbox whole.
std::string RecoverRewrite(Rewrite& w, bool& pending) {
    Journal& j = w.journal;
    const int fd = w.lock.Descriptor();
    const FILEPOS length = SizeOf(fd);
    bool read = true;
    if (length >= j.lockedLength &&
        SumOfRange(fd, j.newLength, j.newLength + j.sampleLength, read, w.yield) == j.sampleSum &&
        read) {
        // Not yet cut to its new length: what came after the old end is
        // mail delivered since.
        Checksum sum;
        if (!CopyIsWhole(w, sum)) return GiveUp(w, "its copy of the new mailbox is damaged");
        w.copyOut.Attach(w.copy.fd, j.copyLength);
        w.copyOut.Sum() = sum;
        j.indexedLength = j.lockedLength;
        j.lastStart = j.lockedLength;
        j.lastDisposition = kDropped;  // nothing held back: copy from the old end on
        const char* failure = FinishUnderLock(w);
        pending = failure != nullptr;
        return Finished(w, failure);
    }
    if (HoldsNewContent(w)) {
        w.copy.Close();
        RemoveStateFile(j.copy);
        RemoveStateFile(w.journalPath);
        return Format(kRecovered, j.mailbox);
    }
    return GiveUp(w, "the mailbox is no longer as the commit left it");
}

// A journal of a commit cut short before its rewrite began (while it
// wrote the copy, or while it was being given up): the mailbox is
// untouched; the read-mail file loses what the commit put there.
std::string RecoverUnbegun(Rewrite& w, const char* text) {
    Journal& j = w.journal;
    if (!j.mailRead.empty()) {
        struct stat st {};
        if (w.mailReadLock.Take(j.mailRead, w.yield) == mailfile::Status::kOk &&
            fstat(w.mailReadLock.Descriptor(), &st) == 0 && st.st_dev == j.mailReadDevice &&
            st.st_ino == j.mailReadInode) {
            // At most the whole region (and a line end) was moved.
            w.mailReadOut.Attach(w.mailReadLock.Descriptor(),
                                 std::max(j.mailReadAfter, j.mailReadBefore + 1 + j.indexedLength - j.start));
        } else {
            w.mailReadLock.Release();
        }
    }
    w.journalWritten = true;
    w.copy.Close();
    w.Abandon();
    return Format(text, j.mailbox);
}

// A journal written before the lock was taken.
std::string RecoverPrepared(Rewrite& w, bool& pending) {
    Journal& j = w.journal;
    const bool same = RegionAsCopied(w);
    if (!j.mailRead.empty()) {
        struct stat st {};
        if (w.mailReadLock.Take(j.mailRead, w.yield) != mailfile::Status::kOk ||
            fstat(w.mailReadLock.Descriptor(), &st) != 0 || st.st_dev != j.mailReadDevice ||
            st.st_ino != j.mailReadInode) {
            w.mailReadLock.Release();
            if (same) {
                pending = true;
                return Format(kRecoveryFailed, j.mailbox, "the read-mail file cannot be locked", j.copy);
            }
        }
    }
    Checksum sum;
    if (!same || !CopyIsWhole(w, sum)) {
        w.journalWritten = true;
        w.mailReadOut.Attach(w.mailReadLock.Descriptor(), j.mailReadAfter);
        w.copy.Close();
        w.Abandon();
        return Format(same ? kRecoveryCopyDamaged : kRecoveryUndone, j.mailbox);
    }
    w.copyOut.Attach(w.copy.fd, j.copyLength);
    w.copyOut.Sum() = sum;
    const char* failure = FinishUnderLock(w);
    pending = failure != nullptr;
    return Finished(w, failure);
}

// One journal of the mailbox.  `pending` when it is left unfinished.
std::string RecoverJournal(const std::string& path, const std::string& mailbox, const std::function<void()>& yield,
                           const StartsMessageRule& startsMessage, bool& pending) {
    Rewrite w;
    w.yield = yield;
    w.startsMessage = startsMessage;
    w.journalPath = path;
    w.journal.copy = CopyOfJournal(path);
    if (!ClaimCopy(w)) return {};  // another program of ours is at it
    if (!ReadJournal(path, w.journal)) {
        // Nothing it says can be trusted: the mailbox is not written from
        // it, and the copy is kept for the user to look at.
        w.copy.Close();
        const std::string kept = KeepCopy(CopyOfJournal(path));
        RemoveStateFile(path);
        return kept.empty() ? Format(kJournalDamagedNoCopy, mailbox) : Format(kJournalDamaged, mailbox, kept);
    }
    w.journal.mailbox = mailbox;
    w.journal.copy = CopyOfJournal(path);
    if (w.journal.state == Journal::kCopying) return RecoverUnbegun(w, kRecoveryGivenUp);
    if (w.journal.state == Journal::kUndoing) return RecoverUnbegun(w, kRecoveryGivenUp);
    if (const char* failure = TakeMailboxLock(w)) {
        pending = true;
        return Format(kRecoveryFailed, mailbox, Why(failure), w.journal.copy);
    }
    if (access(path.c_str(), F_OK) != 0) return {};  // finished by another program meanwhile
    return w.journal.state == Journal::kRewriting ? RecoverRewrite(w, pending) : RecoverPrepared(w, pending);
}

}  // namespace

RecoveryOutcome RecoverCommits(const std::string& mailbox, const std::string& mailRead,
                               const std::function<void()>& yield, const StartsMessageRule& startsMessage) {
    RecoveryOutcome out;
    if (mailbox.empty()) return out;
    mailfile::RemoveStaleLocks(mailbox);
    if (!mailRead.empty()) mailfile::RemoveStaleLocks(mailRead);
    struct stat st {};
    const std::string directory = StateDirectory(false);
    if (directory.empty() || stat(mailbox.c_str(), &st) != 0) return out;
    const std::string prefix = CommitFilePrefix(st.st_dev, st.st_ino);
    for (const std::string& path : FilesNamed(directory, prefix, ".journal")) {
        bool pending = false;
        const std::string note = RecoverJournal(path, mailbox, yield, startsMessage, pending);
        if (!note.empty()) out.notes.push_back(note);
        out.pending = out.pending || pending;
    }
    // A copy with no journal: empty when its commit ended before it wrote
    // one (nothing was begun); with content, its journal was lost.
    for (const std::string& copy : FilesNamed(directory, prefix, ".new")) {
        const std::string journal = copy.substr(0, copy.size() - std::strlen(".new")) + ".journal";
        if (access(journal.c_str(), F_OK) == 0 || CommitIsAlive(copy)) continue;
        const std::string kept = KeepCopy(copy);
        if (!kept.empty()) out.notes.push_back(Format(kJournalMissing, mailbox, kept));
    }
    for (const std::string& unfinished : FilesNamed(directory, prefix, ".journal.tmp")) {
        const std::string base = unfinished.substr(0, unfinished.size() - std::strlen(".journal.tmp"));
        if (!CommitIsAlive(base + ".new")) RemoveStateFile(unfinished);
    }
    return out;
}
