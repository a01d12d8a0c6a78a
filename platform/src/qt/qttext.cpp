/*
 * Converts between the program's byte strings and Qt's text, and strips mnemonic marks from
 * labels. ToQt lets IsUtf8 judge the whole string first, so one malformed sequence makes all of it
 * Latin-1 rather than just the bad part. FromQt always produces UTF-8, whichever way the text was
 * read.
 */
#include "qt/qttext.h"

namespace qtui {

namespace {

// How many continuation bytes follow a lead byte, or -1 when it cannot lead.
int Continuations(unsigned char lead) {
    if (lead < 0x80) return 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // all of them fall through to -1.
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return -1;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const int more = Continuations(p[i]);
        if (more < 0) return false;
        if (more == 0) {
            ++i;
            continue;
        }
        // With 0xE2 as the next-to-last byte, n - i is 2 and more is 2, so the check fails before
        // p[i + 2] is read.
        if (n - i <= static_cast<std::size_t>(more)) return false;  // cut short
        const unsigned char lead = p[i];
        // The second byte's range shuts out overlong forms, surrogates and
        // code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

QString ToQt(const std::string& bytes) {
    if (IsUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FromQt(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString WithoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone "&" at the very end has nothing to mark and is kept. "Save && E&xit" gives "Save
        // & Exit".
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;  // "&&" keeps one "&"; "&x" keeps "x"
        }
        out += text[i];
    }
    return out;
}

}  // namespace qtui
