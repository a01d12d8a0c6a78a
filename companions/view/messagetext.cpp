/*
 * Renders a parsed message as plain text: the non-empty header fields, an empty line, the trimmed
 * body and one line for each attachment. TextView puts these pieces together from the other
 * functions; input that is not a message skips all of this and comes back as its text.
 */
#include "messagetext.h"

#include <cstdio>

namespace view {

std::vector<std::pair<std::string, std::string>> ShownFields(const mime::Message& m) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [label, value] : {std::pair<const char*, const std::string&>{"From", m.from},
                                       {"To", m.to}, {"Cc", m.cc}, {"Date", m.date}, {"Subject", m.subject}})
        if (!value.empty()) fields.emplace_back(label, value);
    return fields;
}

// Units are powers of 1024, and plain bytes run up to 10239: 10240 gives "10.0 KB" and 1572864
// gives "1.5 MB".
std::string SizeText(std::size_t bytes) {
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%zu byte%s", bytes, bytes == 1 ? "" : "s");
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

std::string AttachmentLine(const mime::Attachment& a) {
    return "Attachment: " + (a.name.empty() ? std::string("(no name)") : a.name) + " (" + a.type + ", " +
           SizeText(a.size) + ")";
}

// Drops blank lines at the end: "Hi  \n\n" becomes "Hi  \n". Text of nothing but blanks and line
// ends gives an empty string.
std::string ShownBody(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0) return {};
    // The last line with text keeps its own blanks.
    const std::size_t lineEnd = text.find('\n', end);
    return text.substr(0, lineEnd == std::string::npos ? text.size() : lineEnd) + '\n';
}

std::string TextView(const mime::Message& m) {
    if (!m.isMessage) return m.text;
    std::string out;
    for (const auto& [label, value] : ShownFields(m)) out += label + ": " + value + "\n";
    out += "\n";
    const std::string body = ShownBody(m.text);
    out += body;
    if (!m.attachments.empty()) {
        // Without a body, the empty line after the fields already sets the attachments apart.
        if (!body.empty()) out += "\n";
        for (const mime::Attachment& a : m.attachments) out += AttachmentLine(a) + "\n";
    }
    return out;
}

}  // namespace view
