// Sending: the mailer copy with its address lines one address a line, the
// mailer's command line, and the sent-mail record appended as a message of
// a mailbox.
#include <fcntl.h>
#include <lockfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/program.h"
#include "mailbox/mailbox.h"
#include "outgoing/address.h"
#include "outgoing/outgoing.h"
#include "settings/inifile.h"

std::string EditFile;

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
constexpr const char* kContinuationIndent = "   ";  // PutHead adds the fourth blank
constexpr int kLockTries = 50;                      // tenths of a second
constexpr useconds_t kLockPause = 100000;

bool EndsLine(const std::string& line) { return !line.empty() && line.back() == '\n'; }
bool IsContinuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The piece's first word and where it ends.
std::string FirstWord(const std::string& line, std::size_t& end) {
    const std::size_t start = line.find_first_not_of(kWhiteSpace);
    if (start == std::string::npos) {
        end = line.size();
        return {};
    }
    end = line.find_first_of(kWhiteSpace, start);
    if (end == std::string::npos) end = line.size();
    return line.substr(start, end - start);
}

// The edit file as whole lines, each with its line end (the last may lack one).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    BlockReader edit;
    if (!edit.Open(path)) return false;
    std::string piece;
    bool lineStart = true;
    while (edit.Read(piece, kComposePiece)) {
        if (lineStart)
            lines.push_back(piece);
        else
            lines.back() += piece;
        lineStart = EndsLine(piece);
    }
    return true;
}

// Where the header ends: the first empty line (a line of blanks does not
// end it), or the end of the file.
std::size_t HeaderEnd(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (StartsWithLineEnd(lines[i])) return i;
    return lines.size();
}

// The first To:, Cc: and Bcc: fields of the header are written one address a
// line, their folds undone first; everything else passes as it is.
std::string MailerCopyText(const std::vector<std::string>& lines) {
    std::string text = "X-Mailer: " + std::string(kVersionText) + "\n" + "Date: " + ArpaDate() + "\n";
    const std::size_t headerEnd = HeaderEnd(lines);
    bool split[3] = {};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t wordEnd = 0;
        const std::string word = i < headerEnd ? FirstWord(lines[i], wordEnd) : std::string();
        const int key = i < headerEnd ? CheckKeyWord(word) : -1;
        if ((key != kKeyTo && key != kKeyCc && key != kKeyBcc) || split[key - kKeyTo]) {
            text += lines[i];
            if (i + 1 == lines.size() && !EndsLine(lines[i])) text += "\n";
            continue;
        }
        split[key - kKeyTo] = true;
        std::string value = lines[i].substr(wordEnd);
        while (i + 1 < headerEnd && IsContinuation(lines[i + 1])) value += lines[++i];
        text += AddressLines(word, value);
    }
    return text;
}

// The record: one From_ line, the X-Mailer and Date lines, the edit file
// with its body lines that begin with "From " quoted as ">From ", and an
// empty line that ends the message.
std::string RecordText(const std::vector<std::string>& lines) {
    std::string text = "From " + SenderAddress(CurrentUser.UserName, Machine, Domain) + " " + FromLineDate() + "\n";
    text += "X-Mailer: " + std::string(kVersionText) + "\n" + "Date: " + ArpaDate() + "\n";
    const std::size_t headerEnd = HeaderEnd(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > headerEnd && lines[i].compare(0, 5, "From ") == 0) text += ">";
        text += lines[i];
    }
    if (!text.empty() && text.back() != '\n') text += "\n";
    return text + "\n";
}

// What goes in front of a record so that its From_ line follows an empty
// line, whatever the file ended with.
std::string Separation(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return {};
    char tail[2] = {};
    const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
    const ssize_t got = pread(fd, tail, static_cast<std::size_t>(st.st_size - from), from);
    if (got <= 0) return "\n\n";
    if (tail[got - 1] != '\n') return "\n\n";
    if (got == 2 && tail[0] != '\n') return "\n";
    return {};
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The sent-mail file, held under the delivery agents' locks (MAILBOX.lock
// and an fcntl lock) while a record is added or taken back.  It is made
// 0600, never through a link, and must be the user's own regular file.
class LockedRecordFile {
public:
    explicit LockedRecordFile(const std::string& path) : dotLock_(path + ".lock") {
        fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
        dotLocked_ = lockfile_create(dotLock_.c_str(), 0, L_PID) == L_SUCCESS;
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        for (int i = 0; i < kLockTries && !locked_; ++i) {
            locked_ = fcntl(fd_, F_SETLK, &region) == 0;
            if (!locked_) usleep(kLockPause);
        }
    }
    ~LockedRecordFile() {
        if (fd_ >= 0) ::close(fd_);
        if (dotLocked_) lockfile_remove(dotLock_.c_str());
    }
    LockedRecordFile(const LockedRecordFile&) = delete;
    LockedRecordFile& operator=(const LockedRecordFile&) = delete;

    bool Locked() const { return locked_; }
    off_t Size() const {
        struct stat st {};
        return fstat(fd_, &st) == 0 ? st.st_size : -1;
    }
    // In one write; a failed write is taken back, so the file never holds
    // half a record.
    bool Append(const std::string& text) {
        const off_t before = Size();
        if (before < 0) return false;
        if (WriteAll(fd_, text) && fsync(fd_) == 0) return true;
        TruncateTo(before);
        return false;
    }
    void TruncateTo(off_t size) {
        if (ftruncate(fd_, size) == 0) fsync(fd_);
    }
    int Descriptor() const { return fd_; }

private:
    std::string dotLock_;
    int fd_ = -1;
    bool dotLocked_ = false;
    bool locked_ = false;
};

// Where the record went: the file's size before and after it.
struct RecordSpan {
    off_t before = -1;
    off_t after = -1;
    bool created = false;  // the record made the file
};

bool AppendRecord(const std::string& path, const std::string& record, RecordSpan& span) {
    struct stat st {};
    span.created = lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    LockedRecordFile file(path);
    if (!file.Locked()) return false;
    span.before = file.Size();
    if (!file.Append(Separation(file.Descriptor()) + record)) return false;
    span.after = file.Size();
    return true;
}

// The mailer did not start: the record of a message that was not sent goes,
// unless something was appended after it.
void TakeBackRecord(const std::string& path, const RecordSpan& span) {
    LockedRecordFile file(path);
    if (!file.Locked() || span.before < 0 || file.Size() != span.after) return;
    if (span.created && span.before == 0)
        unlink(path.c_str());  // still under the locks: nobody appended meanwhile
    else
        file.TruncateTo(span.before);
}

bool WriteMailerCopy(const std::vector<std::string>& lines) {
    OutFile copy;
    MakeTempName(EditFile);
    if (!copy.CreatePrivate(EditFile)) return false;
    copy.Write(MailerCopyText(lines));
    // A cut copy would go out as though it were the message.
    return copy.Close();
}

}  // namespace

UINT StartEditor(const std::string& file) {
    return StartUserProgram(CurrentUser.Editor, file, SW_SHOWNORMAL);
}

bool SendMailMessage(FILEPOS lengthBeforeEditing, char mode) {
    if (GetFileLength(EditFile) == lengthBeforeEditing && mode != 'f') {
        Warn(0, "File has not been modified");
        return false;
    }
    std::vector<std::string> lines;
    if (!ReadLines(EditFile, lines)) {
        Warn(0, "Could not open created message file.");
        return false;
    }
    if (!WriteMailerCopy(lines)) {
        Warn(0, "Could not create TMP file.");
        return false;
    }
    RecordSpan span;
    const bool recorded = !CurrentUser.MailSent.empty() && AppendRecord(CurrentUser.MailSent, RecordText(lines), span);
    if (!CurrentUser.MailSent.empty() && !recorded) Warn(0, "Could not access Mail sent file.");
    // Nothing counts as sent, and nothing stays recorded, unless the mailer runs.
    if (StartUserProgram(Mailer + " -t -f", EditFile, SW_MINIMIZE) < 32) {
        if (recorded) TakeBackRecord(CurrentUser.MailSent, span);
        Warn(0, "Could not start the mailer program.");
        return false;
    }
    return true;
}

std::string AddressLines(const std::string& keyword, const std::string& value) {
    std::string lines;
    for (const std::string& address : SplitAddressList(value))
        lines += (lines.empty() ? keyword : std::string(kContinuationIndent)) + " " + address + "\n";
    return lines;
}

int WriteToLines(std::string& value, OutFile& stream, const std::string& keyword) {
    const std::string lines = AddressLines(keyword, value);
    stream.Write(lines);
    return lines.empty() ? 0 : 1;
}
