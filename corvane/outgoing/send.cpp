// Sending: the mailer copy with its split address lines, the sent-mail
// record, and the mailer's command line.
#include <cstring>
#include <string>

#include "mailbox/mailbox.h"
#include "outgoing/outgoing.h"
#include "settings/inifile.h"
#include "shell/globals.h"

std::string EditFile;

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
constexpr const char* kContinuationIndent = "   ";  // PutHead adds the fourth blank

bool EndsLine(const std::string& piece) { return !piece.empty() && piece.back() == '\n'; }

// The piece's first word and where it ends.
std::string FirstWord(const std::string& piece, std::size_t& end) {
    const std::size_t start = piece.find_first_not_of(kWhiteSpace);
    if (start == std::string::npos) {
        end = piece.size();
        return {};
    }
    end = piece.find_first_of(kWhiteSpace, start);
    if (end == std::string::npos) end = piece.size();
    return piece.substr(start, end - start);
}

// The first To:, Cc: and Bcc: lines of the header are split one address
// word a line; everything else passes as it is.
class Splitter {
public:
    // The keyword's index when this line is the first of its kind.
    int SplitKey(const std::string& word) {
        const int key = CheckKeyWord(word);
        if (key != kKeyTo && key != kKeyCc && key != kKeyBcc) return -1;
        bool& done = split_[key - kKeyTo];
        if (done) return -1;
        done = true;
        return key;
    }

private:
    bool split_[3] = {};
};

struct Outputs {
    OutFile copy;
    OutFile record;
    bool recording = false;
};

// Copies the edit file to the mailer copy and the record.  Only a piece that
// starts a line can end the header or be an address line; an address line
// is taken whole, so a long one is not cut inside an address.
void CopyEditFile(BlockReader& edit, Outputs& out) {
    Splitter splitter;
    bool inHeader = true;
    bool lineStart = true;
    std::string piece;
    while (edit.Read(piece, kComposePiece)) {
        const bool startsLine = lineStart;
        lineStart = EndsLine(piece);
        if (startsLine && StartsWithLineEnd(piece)) inHeader = false;
        if (inHeader && startsLine) {
            std::size_t wordEnd = 0;
            const std::string word = FirstWord(piece, wordEnd);
            if (splitter.SplitKey(word) >= 0) {
                std::string line = piece;
                while (!lineStart && edit.Read(piece, kComposePiece)) {
                    line += piece;
                    lineStart = EndsLine(piece);
                }
                if (out.recording) out.record.Write(line);
                std::string value = line.substr(wordEnd);
                WriteToLines(value, out.copy, word);
                continue;
            }
        }
        out.copy.Write(piece);
        if (out.recording) out.record.Write(piece);
    }
}

void OpenRecord(Outputs& out) {
    if (CurrentUser.MailSent.empty()) return;
    if (!out.record.Open(CurrentUser.MailSent, "a")) {
        Warn(0, "Could not access Mail sent file.");
        return;
    }
    out.recording = true;
    PutHead("From", kVersionText, out.record);
    PutHead("From", kVersionText, out.record);
    PutHead("X-Mailer:", kVersionText, out.record);
    PutHead("Date:", ArpaDate(), out.record);
}

void StartMailer() {
    StartUserProgram(Mailer + " -t -f", EditFile, SW_MINIMIZE);
}

}  // namespace

void StartEditor(const std::string& file) {
    StartUserProgram(CurrentUser.Editor, file, SW_SHOWNORMAL);
}

void SendMailMessage(FILEPOS lengthBeforeEditing, char mode) {
    if (GetFileLength(EditFile) == lengthBeforeEditing && mode != 'f') {
        Warn(0, "File has not been modified");
        return;
    }
    BlockReader edit;
    if (!edit.Open(EditFile)) {
        Warn(0, "Could not open created message file.");
        return;
    }
    Outputs out;
    MakeTempName(EditFile);
    if (!out.copy.CreatePrivate(EditFile)) {
        Warn(0, "Could not create TMP file.");
        return;
    }
    OpenRecord(out);
    PutHead("X-Mailer:", kVersionText, out.copy);
    PutHead("Date:", ArpaDate(), out.copy);
    CopyEditFile(edit, out);
    edit.Close();
    const bool copied = out.copy.Close();
    if (out.recording) {
        out.record.Write("\n");
        if (!out.record.Close()) Warn(0, "Could not access Mail sent file.");
    }
    if (!copied) {
        // A cut copy would go out as though it were the message.
        Warn(0, "Could not create TMP file.");
        return;
    }
    StartMailer();
}

int WriteToLines(std::string& value, OutFile& stream, const std::string& keyword) {
    for (char& c : value)
        if (c == ',') c = ' ';
    int written = 0;
    std::size_t pos = value.find_first_not_of(kWhiteSpace);
    while (pos != std::string::npos) {
        std::size_t end = value.find_first_of(kWhiteSpace, pos);
        if (end == std::string::npos) end = value.size();
        PutHead(written == 0 ? keyword : kContinuationIndent, value.substr(pos, end - pos), stream);
        ++written;
        pos = value.find_first_not_of(kWhiteSpace, end);
    }
    return written > 0 ? 1 : 0;
}
