// A mailto: link (as a browser or xdg-email hands it over) read into the
// fields of the Mail dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct MailtoLink {
    std::string to;  // addresses joined with ", "
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;  // line ends as "\n"
};

// True when `text` begins with the mailto: scheme, in any case.
bool IsMailtoLink(std::string_view text);

// The link's addresses (the part before '?', and every "to" field) and its
// "cc", "bcc", "subject" and "body" fields, percent-decoded into bytes;
// other fields are left out.  Line ends in a field other than the body
// become blanks, so that a link cannot add header lines.  Nothing when the
// link is not one, or a percent sign is not followed by two hex digits.
std::optional<MailtoLink> ParseMailto(std::string_view link);
