// An HTML part as readable text: paragraphs and line breaks kept, lists
// marked, links given as their text and address.
#pragma once

#include <string>
#include <string_view>

namespace mime {

// html is UTF-8.  The result is UTF-8 with "\n" line ends.
std::string HtmlToText(std::string_view html);

}  // namespace mime
