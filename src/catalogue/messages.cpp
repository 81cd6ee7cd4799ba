/*
 * Passes messages to one replaceable handler, or to stderr while none is set. The handler lives in
 * a function's static, so it is built on first use, even by code running before main.
 */
#include "catalogue/messages.h"

#include <cstdio>

namespace catalogue {
namespace {
MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}
} // namespace

void showMessage(const QString &text)
{
    if (handler())
        handler()(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

MessageHandler setMessageHandler(MessageHandler h)
{
    MessageHandler old = handler();
    handler() = std::move(h);
    return old;
}

QString counted(qint64 n, const char *one, const char *many)
{
    return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(n);
}
} // namespace catalogue
