// What an attachment really is, when opening it could run something: a
// launcher, a script or a program, whatever its sender called it.
#pragma once

#include <string>
#include <string_view>

namespace view {

// Empty when the attachment is a document; else what it really is, for the
// question the user is asked ("a desktop launcher", "an ELF program", ...).
// Its name's extension, its declared type and its first bytes are each
// looked at: any of them that says it runs is enough.
std::string RunnableKind(std::string_view name, std::string_view declaredType, std::string_view bytes);

// A name or type as it is shown: control characters and the characters
// that turn or hide text (a right-to-left override that makes
// "fdp.desktop" read "potksed.pdf") shown as U+FFFD, so that what is there
// is seen, and the real extension with it.
std::string ShownText(std::string_view text);

}  // namespace view
