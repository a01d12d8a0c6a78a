#include "textfile.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace pad {

namespace {

// CR LF only when every line end of the file is one; a file of mixed line
// ends is shown as it is, lone CRs and all.
LineEnd DetectLineEnd(const QByteArray& bytes) {
    qsizetype crlf = 0;
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i == 0 || bytes[i - 1] != '\r') return LineEnd::Lf;
        ++crlf;
    }
    return crlf > 0 ? LineEnd::CrLf : LineEnd::Lf;
}

constexpr auto kKeepBom = QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless;

}  // namespace

Decoded Decode(const QByteArray& bytes) {
    Decoded result;
    result.lineEnd = DetectLineEnd(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, kKeepBom);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        result.encoding = Encoding::Latin1;
        text = QString::fromLatin1(bytes);
    }
    if (result.lineEnd == LineEnd::CrLf) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.text = text;
    return result;
}

std::optional<QByteArray> Encode(const QString& text, Encoding encoding, LineEnd lineEnd) {
    QString out = text;
    if (lineEnd == LineEnd::CrLf) out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (encoding == Encoding::Latin1) {
        for (const QChar c : out)
            if (c.unicode() > 0xFF) return std::nullopt;
        return out.toLatin1();
    }
    QStringEncoder utf8(QStringConverter::Utf8, kKeepBom);
    QByteArray bytes = utf8(out);
    if (utf8.hasError()) return std::nullopt;  // a lone surrogate
    return bytes;
}

QString EncodingName(Encoding encoding) {
    return encoding == Encoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Latin-1");
}

int BodyStart(const QString& text) {
    // A header field: a name of printable characters but blank and colon, then a colon.
    int nameEnd = 0;
    while (nameEnd < text.size() && text[nameEnd] > QChar(' ') && text[nameEnd] != QChar(':') &&
           text[nameEnd].unicode() < 127)
        ++nameEnd;
    if (nameEnd == 0 || nameEnd >= text.size() || text[nameEnd] != QChar(':')) return 0;
    const int blank = text.indexOf(QStringLiteral("\n\n"));
    return blank < 0 ? 0 : blank + 2;
}

}  // namespace pad
