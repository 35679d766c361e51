/*
 * Holds two replaceable functions, for message boxes and the open-file chooser, beside a
 * process-wide title, and falls back to Qt's own dialogs while a function is empty. An exception
 * that escapes an event handler is caught in notify, turned into text and shown through
 * ShowMessageBox with the current title as caption. The shared state has no locking, so it belongs
 * to one thread.
 */
#include "window/application.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>

namespace {

MessageBoxFunction& messageBoxFunction() {
    static MessageBoxFunction f;
    return f;
}

QString& applicationTitle() {
    static QString title = QStringLiteral("Kestrune");
    return title;
}

OpenFileFunction& openFileFunction() {
    static OpenFileFunction f;
    return f;
}

} // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction f) {
    // The old function is handed back, so a test can reinstall it afterwards.
    return std::exchange(messageBoxFunction(), std::move(f));
}

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text) {
    if (const auto& f = messageBoxFunction()) {
        f(parent, icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void SetApplicationTitle(const QString& title) {
    applicationTitle() = title;
}

QString ApplicationTitle() {
    return applicationTitle();
}

QString NoSongsText() {
    return QStringLiteral("No mp3 files have been found in current folder. \n\r\n\r"
                          "Specify a folder containing mp3s files in the folowing dialog box.");
}

QString ErrorReportText(const QString& message) {
    // back() needs a non-empty string, hence the first test. The comparison is by character code:
    // "not found" ends in d (0x64), above the stop's 0x2E, and gains a stop; "Stop!" ends in 0x21
    // and stays as it is.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

void ShowErrorReport(const QString& message) {
    ShowMessageBox(nullptr, QMessageBox::Critical, ApplicationTitle(), ErrorReportText(message));
}

void ShowErrorReport(const std::exception& error) {
    // Error texts may carry file names, which are bytes.
    ShowErrorReport(QFile::decodeName(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorReport(error);
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

OpenFileFunction SetOpenFileFunction(OpenFileFunction f) {
    return std::exchange(openFileFunction(), std::move(f));
}

std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& folder,
                                          const QString& filter) {
    if (const auto& f = openFileFunction())
        return f(parent, folder, filter);
    QString chosen =
        QFileDialog::getOpenFileName(parent, QString(), QFile::decodeName(folder.c_str()), filter);
    // A cancelled dialog gives an empty string.
    if (chosen.isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}
