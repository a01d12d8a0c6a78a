// Text as the program wrote it (bytes) and as Qt shows it.
#pragma once

#include <string>

#include <QString>

namespace qtui {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(const std::string& bytes);

// Shown as UTF-8 when it is valid UTF-8, else as Latin-1, so that every
// byte shows as some character and nothing is lost on the way back.
QString ToQt(const std::string& bytes);

// What the user typed, as the program's bytes.
std::string FromQt(const QString& text);

// A label without a mnemonic: "&x" shows as "x", "&&" as "&".
QString WithoutMnemonics(const QString& text);

}  // namespace qtui
