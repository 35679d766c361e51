// dbus_flood: calls of a D-Bus method on the session bus, as a hostile client sends them:
//
//   dbus_flood COUNT SERVICE PATH INTERFACE METHOD ARG...
//
// sends the call COUNT times without waiting for any answer, then once more and waits for
// that answer (at most 60 s). Arguments: int32:N, string:TEXT, ints:N (an array of the ints 1
// to N), strings:N (an array of N names, "name1" ... "nameN"). Prints "sent C in S s, answered
// after A s" (A: from the last call sent to its answer) and exits 0 when the last call was
// answered without an error, 1 otherwise. same:N,V is an array of N ints, each V.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

bool argument(const QString& text, QVariantList& out) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return false;
    const QString kind = text.left(colon);
    const QString value = text.mid(colon + 1);
    bool ok = true;
    if (kind == QLatin1String("int32")) {
        out << value.toInt(&ok);
    } else if (kind == QLatin1String("string")) {
        out << value;
    } else if (kind == QLatin1String("ints")) {
        const int n = value.toInt(&ok);
        QList<int> ints;
        for (int i = 1; ok && i <= n; ++i)
            ints << i;
        out << QVariant::fromValue(ints);
    } else if (kind == QLatin1String("same")) {
        // same:N,V: an array of N ints, each V
        const QStringList parts = value.split(u',');
        const int n = parts.size() == 2 ? parts[0].toInt(&ok) : 0;
        const int v = ok ? parts[1].toInt(&ok) : 0;
        ok = ok && parts.size() == 2;
        QList<int> ints;
        for (int i = 0; ok && i < n; ++i)
            ints << v;
        out << QVariant::fromValue(ints);
    } else if (kind == QLatin1String("strings")) {
        const int n = value.toInt(&ok);
        QStringList names;
        for (int i = 1; ok && i <= n; ++i)
            names << QStringLiteral("name%1").arg(i);
        out << names;
    } else {
        return false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int count = args.size() >= 6 ? args[1].toInt(&ok) : 0;
    QVariantList callArguments;
    for (qsizetype i = 6; ok && i < args.size(); ++i)
        ok = argument(args[i], callArguments);
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: dbus_flood COUNT SERVICE PATH INTERFACE METHOD "
                             "[int32:N|string:TEXT|ints:N|same:N,V|strings:N]...\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "dbus_flood: no session bus\n");
        return 2;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(args[2], args[3], args[4], args[5]);
    call.setArguments(callArguments);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        bus.send(call);
    const double sent = clock.elapsed() / 1000.0;
    clock.restart();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    const double answered = clock.elapsed() / 1000.0;
    std::printf("sent %d in %.3f s, answered after %.3f s\n", count, sent, answered);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "dbus_flood: %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    return 0;
}
