// The mailbox module: the index of the mailbox, its files and the
// operations on its messages (the viewing copy, Save and Write, the
// commit).  It knows nothing of the windows: what it needs of them it asks
// through MboxView (indexing) and MailboxHost (the rest), which the shell
// answers for its panel and a tool or a test for itself.  It uses the
// layer's types only, and none of its routines.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailfile/directory.h"
#include "mailbox/listline.h"
#include "platform/platform.h"

class MailboxHost;

// ------------------------------------------------------------ the index

struct MsgRecord {
    FILEPOS MsgStart = 0;
    FILEPOS FromPos = 0;
    FILEPOS CcPos = 0;
    FILEPOS SubjectPos = 0;
    FILEPOS BodyPos = 0;
    FILEPOS MsgEnd = 0;
    FILEPOS ReplyPos = 0;
    int ReadCopy = 0;
    int HeaderCopy = 0;
    // A hash of its separator line and of the header lines the index reads
    // (From:, Date:, Subject:, To:, Cc: ...): the message found again after
    // another program moved it or added fields such as Status: to it.
    std::uint64_t Identity = 0;
};

// The records, kept in blocks of a fixed size that never move: a mailbox
// of a million messages grows the table a block at a time, never holding
// an old and a new copy of it at once as a doubling array would.  A record
// is kept in 40 bytes, its positions counted from the message's start; the
// rare one that does not fit (a message of 4 GB) and the numbers of the
// temporary copies, which few messages have, are kept beside.
class RecordTable {
public:
    std::size_t size() const { return size_; }
    MsgRecord operator[](std::size_t i) const;
    void Set(std::size_t i, const MsgRecord& record);
    void push_back(const MsgRecord& record);
    // Record i's ReadCopy and HeaderCopy.
    void SetCopies(std::size_t i, int readCopy, int headerCopy);
    void clear();

private:
    struct Packed {
        FILEPOS start;
        std::uint64_t identity;
        std::uint32_t length;  // kWide: the record is in wide_
        std::uint32_t from, cc, subject, body, reply;  // position - start + 1; 0 for position 0
    };
    static constexpr std::size_t kBlock = 4096;
    static constexpr std::uint32_t kWide = 0xFFFFFFFF;
    std::vector<std::unique_ptr<Packed[]>> blocks_;
    std::size_t size_ = 0;
    std::map<std::size_t, MsgRecord> wide_;
    std::map<std::size_t, std::pair<int, int>> copies_;
};

// Slot i is message i, line i of the panel's list.  Slots are made the first
// time a message of that number is indexed and kept; MsgCount says how many
// belong to the present index.
extern RecordTable Messages;
extern int MsgCount;
extern FILEPOS CurrentMailboxLength;

// The header keywords, in the order of their indexes.
inline constexpr const char* KeyWords[] = {"From", "Date:", "From:", "Subject:", "Reply-To:",
                                           "Return-Path:", "To:", "Cc:", "Bcc:", nullptr};
constexpr int kKeyFrom = 0, kKeyDate = 1, kKeyFromColon = 2, kKeySubject = 3, kKeyReplyTo = 4,
              kKeyReturnPath = 5, kKeyTo = 6, kKeyCc = 7, kKeyBcc = 8;
// The index of `word` in KeyWords (exact, case counts), -1 when none.
int CheckKeyWord(std::string_view word);

// The three counters that indexing shows.
enum class Counter { Messages, Read, Deleted };

// What indexing does to the world around it: the list of message lines, the
// counters, the wait cursor and the yield.
class MboxView {
public:
    virtual ~MboxView() = default;
    virtual void BeginWait() = 0;  // the wait cursor unless minimized; hide the list
    virtual void ResetList() = 0;
    virtual int ListLines() = 0;  // lines the list holds
    // A line more.  A view that shows its lines by ListedLine (widths.h),
    // built when they are shown, says so, and is handed no text (nullptr).
    virtual void AddLine(const char* line) = 0;
    virtual bool BuildsLines() const { return false; }
    virtual void SetCounter(Counter counter, const char* text) = 0;
    virtual void Yield() = 0;
    // `count` yields one after another (those a piece read apart owed).
    virtual void Yields(long count) {
        for (long k = 0; k < count; ++k) Yield();
    }
    virtual void RemoveTemp() = 0;  // a full load removes the temporary copies
    virtual void Failed() = 0;      // the mailbox cannot be opened: status fields, cursor back
    virtual void EndWait() = 0;     // show the list, cursor back
    // Something the user must be told once indexing is over (a mailbox
    // changed behind the program's back, a directory); a view without a
    // user passes it by.
    virtual void Tell(const char* text) { (void)text; }
    // A refresh that may only append (kRefreshGrown) and gave up takes back
    // the lines it added since BeginWait; a view that does not keep them
    // until EndWait must not be handed that refresh.
    virtual void DropAdded() {}
};

// What a refresh tells when the mailbox changed other than by growing.
inline constexpr const char* kMarksDropped = "The mailbox was changed by another program.\nThe marks were dropped.";

// Indexes the mailbox into Messages and the view's list: a full load
// (refresh 0) or a refresh that adds the messages beyond the listed ones.
// A refresh reads from the last listed message on when the mailbox only
// grew at its end (the same file, the bytes before the old end as they
// were); when it changed otherwise, it does a full load instead, the marks
// go with the old lines, and the view is told.  0 when the mailbox cannot
// be opened.
// Refresh kRefreshGrown only appends: when the mailbox changed otherwise
// (or changes while it is read), nothing is changed and the result is
// kNotGrown.  A dialog that is open keeps its message and its files so.
constexpr int kRefreshGrown = 2;
constexpr int kNotGrown = -1;
int IndexMailbox(const std::string& mailbox, int refresh, MboxView& view);
// The mailbox is the file last indexed, grown at its end at most.
bool MailboxOnlyGrew(const std::string& mailbox);
// Where messages `indexes` of the index are in the mailbox as it is now:
// Same, when it only grew since it was indexed (`records` are their
// records); Moved, when another program changed it and each was found again
// by its identity (`records` tell where they are now); Lost when one of them
// is not there, or is there more than once (`records` is then of no use).
// `yield`, when given, lets the windows paint while the mailbox is read.
enum class Located { Same, Moved, Lost };
Located LocateMessages(const std::string& mailbox, const std::vector<int>& indexes, std::vector<MsgRecord>& records,
                       const std::function<void()>& yield = {});
// What a dialog says when its message is gone.
inline constexpr const char* kMessageLost =
    "The mailbox was changed by another program, and the message is no longer in it.\nNothing was done.";
// The index of the message that has `wanted`'s identity in the present
// index (the one at `wanted`'s place among several), -1 when none.
int FindIndexed(const MsgRecord& wanted);
// Set by IndexMailbox: the last refresh found the mailbox changed and made
// a full load of it, so no mark of the old lines is left to commit.
extern bool MarksDropped;
// The size of a regular file; 0 for anything else or a missing one.
FILEPOS GetFileLength(const std::string& path);
// How a full load reads the mailbox (for tests and benchmarks): threads 1
// reads it in one sequence; otherwise a large file is cut into pieces
// read on up to `threads` threads (0: one a core, at most 8), or any file
// near `cuts` when they are given (`exact`: at them, whether a message
// starts there or not).  The index is the same either way.
struct IndexSplit {
    int threads = 0;
    std::vector<FILEPOS> cuts;
    bool exact = false;
};
void SetIndexSplit(IndexSplit split);
// How the last full load read: the pieces read apart (1: in one sequence),
// and whether one of them had to be read again in sequence (the file
// changed while it was read).
struct IndexSplitRead {
    int pieces = 1;
    bool again = false;
};
IndexSplitRead LastIndexRead();
// A path of the settings as it is used: "~" and "~/..." name the user's
// home ($HOME, else the password file's), "~name/..." that user's.  The
// settings keep the path as typed; everything else comes back unchanged.
std::string ExpandHome(const std::string& path);

// ------------------------------------------------------------ addresses

int FirstCharAdr(const std::string& s);
int LastCharAdr(const std::string& s);
std::string& getaddress(std::string& dst, const std::string& s);
std::string& getname(std::string& dst, const std::string& s);
std::string& strchopCR(std::string& s);

// What arrived after `from` (the length indexed last): how many messages
// begin there, and the newest's sender (its name, else its address) and
// subject, decoded.  Nothing when no message begins there.
struct Arrival {
    int count = 0;
    std::string sender;
    std::string subject;
};
std::optional<Arrival> NewestArrival(const std::string& mailbox, FILEPOS from);

// ------------------------------------------------------------ files

// A regular file read forward in large blocks, by bytes (the indexer and
// the commit) or in pieces (the viewing copy, Save, composing).  Only
// regular files are read: a directory, a device or a pipe does not open (a
// pipe would otherwise block the program for good).  A read error ends the
// reading like the end of the file, and Failed() tells it.
class BlockReader {
public:
    static constexpr std::size_t kBlock = 1u << 17;  // bytes a read asks for at most

    BlockReader() = default;
    ~BlockReader() { Close(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    bool Open(const std::string& path);
    // Reads `fd` (left open) from `from` on by positioned reads, so that
    // several readers share one descriptor, each on its own thread.
    void Share(int fd, FILEPOS from);
    void Close();
    int Descriptor() const { return fd_; }
    bool Failed() const { return failed_; }
    // A read of the file past the reader (a copy of a range) failed.
    void SetFailed() { failed_ = true; }

    // The bytes at hand from the reading position: at least `want` (at most
    // 4096) unless the file ends first.
    std::size_t Avail(std::size_t want) {
        if (tail_ - head_ < want && !eof_) Fill(want);
        return tail_ - head_;
    }
    const char* Data() const { return buf_.data() + head_; }
    void Skip(std::size_t n) { head_ += n; }
    FILEPOS Tell() const { return base_ + static_cast<FILEPOS>(head_); }
    bool Seek(FILEPOS pos);
    bool AtEnd() { return Avail(1) == 0; }  // nothing more to read

    // A piece is one line, or part of a longer line, of at most `max`
    // characters: it ends after the first line end when one comes first.
    // A CR LF pair counts as one character and both bytes are kept, so
    // copies keep the file's bytes and positions are bytes on disk.  False
    // (and an empty piece) at the end.
    bool Read(std::string& piece, int max);

private:
    void Fill(std::size_t want);

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    FILEPOS base_ = 0;  // file position of buf_[0]
    bool eof_ = false;
    bool failed_ = false;
    bool shared_ = false;  // fd_ is another reader's
};

// A piece that begins with a line end ("\n" or "\r\n"): an empty line.
bool StartsWithLineEnd(const std::string& piece);
// A control line of the mailbox: its first byte, or (when `second` is set)
// its first or its second byte, is 0x01.
bool IsControlPiece(const std::string& piece, bool second);
// A whole line from the reading position, however long, with its line end
// (the file's last line may have none).  False at the end.
bool ReadWholeLine(BlockReader& in, std::string& line);
// A file's whole lines, each with its line end; false when it cannot be
// opened.
bool ReadFileLines(const std::string& path, std::vector<std::string>& lines);
// The header fields of a message from `from` (its separator line or its
// first field) to the empty line that ends its header or `end`, each whole
// with its continuation lines; the mailbox's control lines are left out.
std::vector<std::string> HeaderFieldsFrom(BlockReader& in, FILEPOS from, FILEPOS end);

// A file the program writes: RAII over stdio.  Failures are kept: once a
// write failed, Write, Flush and Close say so.
class OutFile {
public:
    OutFile() = default;
    ~OutFile() { Close(); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // mode "w" (create or empty) or "a" (append, create when missing).
    bool Open(const std::string& path, const char* mode);
    // Creates a new file for the user's mail: mode 0600, not through a
    // symbolic link, without waiting on a FIFO; an existing file is replaced
    // only when IsOwnPlainFile holds for it.
    bool CreatePrivate(const std::string& path);
    // Writes to an open descriptor (closed on failure), with a large buffer
    // and writing to the disk started as the bytes pile up.
    bool Adopt(int fd, const char* mode);
    bool Write(const char* bytes, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Flush();  // fflush and fsync
    bool Close();  // false when something could not be written
    int Error() const { return error_; }  // the errno of the first failure, 0 when none
    int Descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }
    FILEPOS Written() const { return written_; }  // bytes handed to the file
    // The last byte written, none before the first write.
    std::string_view Tail() const { return written_ > 0 ? std::string_view(&last_, 1) : std::string_view(); }
    // Closes without writing what the buffer still holds: after a failure,
    // before the file is taken back to its former length.
    void Abandon();

private:
    void Fail();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    FILEPOS written_ = 0;
    FILEPOS nudged_ = 0;  // where the disk was last asked to start writing
    char last_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// A regular file of one link that belongs to this user: what a file that
// receives the user's mail in a shared directory must be.  Anything else
// under its name (a FIFO, a device, a hard link to another file, someone
// else's file) was not made by this program for this user.
bool IsOwnPlainFile(int fd);


// Which control lines a copy leaves out: none (the bytes are copied as they
// are), those whose first byte is 0x01, or those whose first or second is.
enum class ControlLines { Kept, First, FirstOrSecond };

// Copies the bytes of `in` from its position up to `end` (to the end of the
// file when `end` is -1) into `to`, or passes over them when `to` is null.
// Kept copies exactly that range in large blocks, with a yield to `host`
// (when given) before each block is written; the other rules copy pieces, the first one
// always (so a header without an end still shows its separator line), up to
// the piece that reaches `end`.  Stops early at the end of the file.  False
// when writing failed.
bool CopyRange(BlockReader& in, FILEPOS end, OutFile* to, ControlLines controls, MailboxHost* host = nullptr);

// ------------------------------------------------------------ temporary files

extern int Sequence;  // the number the next temporary file gets; starts at 1
// The directory of the temporary files: $TEMP when set, else the user's
// private directory (made 0700 when missing).
std::string TempDirectory();
std::string TempName(int number);                // the name of temporary file `number`
std::string& MakeTempName(std::string& buffer);  // the next name; Sequence + 1
// A temporary file handed to a program that reads it on its own time (the
// mailer's copy): a full load leaves it, and its number is not handed out
// again while it is kept.
void KeepTempFile(const std::string& name);
bool IsKeptTempFile(const std::string& name);
void ForgetKeptTempFiles();
// $XDG_STATE_HOME/corvane (~/.local/state/corvane): the commit's journals
// and the program's own state (mailfile/directory.h).
using mailfile::StateDirectory;

// ------------------------------------------------------------ operations

// The read mark of a message that its "Status:" field says was read (or
// answered) before this session, by this program or another mbox reader.
// Such mail stays unless the user asks for it to move with the mail read now.
constexpr char kReadBefore = 'o';
constexpr char kAnsweredBefore = 'a';

// The marks of a message as the commit reads them.  A read message that
// stays in the mailbox is marked so in it ("Status: RO", "X-Status: A").
struct MessageMarks {
    bool deleted = false;
    bool read = false;     // moved to the read-mail file, or marked read where it stays
    bool replied = false;  // answered: marked so where it stays
};

// What the viewing copy, Save and Write and the commit ask of the program
// around them.
class MailboxHost {
public:
    virtual ~MailboxHost() = default;
    virtual void Yield() = 0;                    // a long step lets the windows paint
    virtual void Warn(const char* text) = 0;     // a failure, told to the user
    virtual void BeginWait() = 0;                // the wait cursor, until EndWait
    virtual void EndWait() = 0;
    virtual MessageMarks Marks(int index) = 0;   // message `index`'s marks
    virtual std::vector<int> Selection() = 0;    // the selected messages, in order
    // The file that Save or Write goes to, asked under `title`; false when
    // the user cancelled.
    virtual bool AskFileName(const char* title, std::string& name) = 0;
    // A question with Yes and No under `caption`; true for Yes.
    virtual bool Ask(const char* caption, const std::string& text) = 0;
};

// The copy of message `index` that the pager shows: the header alone when
// `header` is set, else from its "From:" line to its end.  An earlier copy
// that is still the user's own plain file (IsOwnPlainFile) is used again.
// Its name, or empty when there is none (the host has been told why).
std::string MakeViewCopy(MailboxHost& host, const std::string& mailbox, int index, bool header);

// The MIME fields (MIME-Version, Content-*) that stand in the message's
// header before its "From:" line, with their continuation lines, written
// to `copy`.  A copy that starts at "From:" (Save) carries them in front, so that its reader can still decode the body.  False when
// the copy could not be written.
bool CopyMimeFieldsBefore(BlockReader& mailbox, const MsgRecord& rec, OutFile& copy);

// Save (mode 0: the selected messages as text into a file) and Write
// (mode 1: whole, appended to a mailbox).  1 when done.
constexpr int kModeSave = 0;
constexpr int kModeWrite = 1;
int SaveSelection(MailboxHost& host, const std::string& mailbox, int mode);

// The commit: the marks made permanent in the mailbox, read mail moved to
// `mailRead` (kept in the mailbox when it is empty or the mailbox itself).
// 1 after a completed commit, 0 when it did not take place (the host has
// been told why).
int CommitMarks(MailboxHost& host, const std::string& mailbox, const std::string& mailRead);
// The door to a mailbox, which every path that opens or leaves one passes
// first (start, File > Open, Change User, Reload, the new-mail check, the
// commit): a commit of it that was cut short is carried to its end, or
// given up where that is safe (a journal that no longer fits the file or
// is damaged is never written back), and locks of it and of the read-mail
// file that an ended process of this user left are removed.  The host is
// told what was found and done.  1 when no commit of the mailbox is left
// unfinished; 0 when one is (nothing may then be written over it).
int SettleMailbox(MailboxHost& host, const std::string& mailbox, const std::string& mailRead);
// An emptied mailbox stays as an empty file, with its inode, owner and
// mode: delivery agents need it to be there.
