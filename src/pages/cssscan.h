#pragma once
// Finding the references of a style sheet text: url(...) values and @import targets, as a
// browser's CSS tokenizer finds them (comments skipped, strings and escapes honoured). Pure:
// every position is an offset into the text as given.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace pages {

struct CssRef {
    qsizetype start = 0;  // first byte of the value as written (inside its quotes, if any)
    qsizetype length = 0; // bytes of the value as written
    char quote = 0;       // '"', '\'' or 0 (an unquoted url(...))
    QByteArray url;       // the value with CSS escapes resolved and blanks trimmed
    bool import = false;  // the target of an @import (url() or string form)
    QByteArray media;     // @import only: the media list after the target, as written, trimmed
};

QList<CssRef> scanCss(QByteArrayView css);

// `url` written as the value of a CSS reference in place of one quoted with `quote`: the
// characters the context cannot hold (the quote, "\", line breaks; for an unquoted url(...)
// also blanks, quotes and parentheses) escaped as CSS does.
QByteArray cssValueText(const QByteArray &url, char quote);

} // namespace pages

Q_DECLARE_TYPEINFO(pages::CssRef, Q_RELOCATABLE_TYPE);
