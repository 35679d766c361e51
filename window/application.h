#pragma once
// The application object, the program's one error report, and the one road every message
// box of the program takes (so that tests can read the texts without a modal loop).

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

class QWidget;

// Shows one message box: modal, one OK button. Tests replace it with a recorder.
using MessageBoxFunction = std::function<void(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text)>;
// Installs f (an empty f restores the real boxes); returns the one installed before.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction f);
void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text);

// The application title: the program's name at start, then the current song's file name. It
// is the error report's caption and the main window's title. Qt's application display name is
// left unset, since Qt appends that to every window's caption.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The warning shown when the song folder holds no songs.
QString NoSongsText();

// The error's text as the report shows it: a full stop is added when the last character
// sorts after ".".
QString ErrorReportText(const QString& message);

// The application's error report: a critical box with the application title as caption.
void ShowErrorReport(const QString& message);
void ShowErrorReport(const std::exception& error);

// Runs f; an exception that leaves it goes to the error report, and the program goes on.
template <class F> void Reported(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        ShowErrorReport(error);
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
}

// Wraps a handler for Qt's connect(): each call runs under Reported. The signal's arguments
// are passed on when the handler takes them.
template <class F> auto ReportedHandler(F f) {
    return [f = std::move(f)](auto&&... args) {
        Reported([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                f(args...);
            else
                f();
        });
    };
}

// The application object: an exception that escapes an event handler reaches the error
// report instead of ending the program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The open-file chooser, the same way replaceable. Returns the chosen path's bytes, or
// nothing when the user cancels. filter is in Qt's form ("Name (*.x);;All (*)").
using OpenFileFunction = std::function<std::optional<std::string>(
    QWidget* parent, const std::string& folder, const QString& filter)>;
OpenFileFunction SetOpenFileFunction(OpenFileFunction f);
std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& folder,
                                          const QString& filter);
