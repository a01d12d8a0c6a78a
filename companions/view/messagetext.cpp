/*
 * Turns a parsed message into plain text: header fields, an empty line, the body, then a line for
 * each attachment. Text from the message goes through mime::Printable on its way, so that control
 * characters cannot act on a terminal. Input that is not a message is written as its text alone.
 * The writer consumes the message to save memory, and the string form works on a copy.
 */
#include "messagetext.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "attachkind.h"

namespace view {

namespace {

constexpr const char* kReplacement = "\xef\xbf\xbd";  // U+FFFD

}  // namespace

// A header value on one line: line ends and tabs are blanks, other control
// characters (a terminal's escape sequences) shown as U+FFFD.
std::string ShownValue(const std::string& value) {
    // Each is replaced one for one, so the folded value "a\n b" becomes "a  b" with two blanks.
    std::string line = value;
    for (char& c : line)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return mime::Printable(line, mime::Keep::Nothing, false, kReplacement);
}

std::vector<std::pair<std::string, std::string>> ShownFields(const mime::Message& m) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [label, value] : {std::pair<const char*, const std::string&>{"From", m.from},
                                       {"To", m.to}, {"Cc", m.cc}, {"Date", m.date}, {"Subject", m.subject}})
        if (!value.empty()) fields.emplace_back(label, ShownValue(value));
    return fields;
}

std::string SizeText(std::size_t bytes) {
    char text[32];
    // Exact below 10 KB: 1 gives "1 byte", 10239 gives "10239 bytes", 10240 gives "10.0 KB" and
    // 1572864 gives "1.5 MB".
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%zu byte%s", bytes, bytes == 1 ? "" : "s");
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

std::string AttachmentLine(const mime::Attachment& a) {
    return "Attachment: " + (a.name.empty() ? std::string("(no name)") : ShownText(a.name)) + " (" +
           ShownText(a.type) + ", " + SizeText(a.size) + ")";
}

std::string ShownBody(std::string_view raw) {
    // Control characters other than line ends and tabs are shown, not obeyed.
    std::string text = mime::Printable(raw, mime::Keep::LineEnds, false, kReplacement);
    // Drops blank lines at the end. For "Hi  \n\n" end stops at 2, the next line end is at 4, and
    // the result is "Hi  \n". A body of nothing but blanks becomes empty.
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0) return {};
    // The last line with text keeps its own blanks.
    const std::size_t lineEnd = text.find('\n', end);
    if (lineEnd != std::string::npos) text.resize(lineEnd);
    text += '\n';
    return text;
}

// Breaks lines of more than width characters, counted as UTF-8 characters and not bytes. "abcde"
// at width 2 becomes "ab\ncd\ne". width must be at least 1, as it is a divisor below.
std::string InPieces(std::string text, std::size_t width) {
    // a character, not its continuation
    const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t column = 0;
    bool longer = false;
    for (const char c : text) {
        if (c == '\n') {
            column = 0;
        } else if (starts(c) && ++column > width) {
            longer = true;
            break;
        }
    }
    if (!longer) return text;  // the common case, and no copy
    std::string out;
    out.reserve(text.size() + text.size() / width + 1);
    column = 0;
    for (const char c : text) {
        if (c == '\n') {
            column = 0;
        } else if (starts(c) && column++ == width) {
            out += '\n';
            // The character about to be added is already the first of the new line.
            column = 1;
        }
        out += c;
    }
    return out;
}

void WriteTextView(std::ostream& out, mime::Message&& m) {
    if (!m.isMessage) {
        out << mime::Printable(m.text, mime::Keep::LineEnds, false, kReplacement);
        return;
    }
    for (const auto& [label, value] : ShownFields(m)) out << label << ": " << value << "\n";
    out << "\n";
    std::string body = ShownBody(m.text);
    // Swapping with an empty string frees the memory, which clear() need not do.
    std::string().swap(m.text);  // one copy of a large text at a time
    out << body;
    if (!m.attachments.empty()) {
        // Without a body, the empty line after the header already sets the attachments apart.
        if (!body.empty()) out << "\n";
        for (const mime::Attachment& a : m.attachments) out << AttachmentLine(a) << "\n";
    }
}

std::string TextView(const mime::Message& m) {
    std::ostringstream out;
    // Copied because WriteTextView empties the text of the message it is given.
    WriteTextView(out, mime::Message(m));
    return std::move(out).str();
}

}  // namespace view
