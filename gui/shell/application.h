#pragma once
// The application object, the program's one error report, the one road every message box of
// the program takes (so that tests can read the texts without a modal loop), and how the
// program's dialogs are made modal.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class QDialog;
class QWidget;

// The program's modal windows (the Options dialog, About, Readme, every message box and file
// chooser) are modal to the program's own windows only: each blocks the owner (the main
// window) and the owner's other dialogs, never the tray icon or its menu, which go on
// answering while one is open. The owner is held weakly; without one, a dialog blocks only
// its own parent.
void setModalOwner(QWidget* owner);

// For the length of one modal showing of dialog (create it before the dialog's exec() and
// destroy it after): a dialog without a parent becomes a child window of the owner, and the
// dialog is made window-modal. A dialog adopted while the owner is hidden is centred on the
// desktop. Afterwards it is a window of its own again.
class WindowModalShowing {
public:
    explicit WindowModalShowing(QDialog& dialog);
    ~WindowModalShowing();
    WindowModalShowing(const WindowModalShowing&) = delete;
    WindowModalShowing& operator=(const WindowModalShowing&) = delete;

private:
    class Placement;
    std::unique_ptr<Placement> placement;
};

// Shows one message box: modal to the program's windows (its parent's, or the owner's), one
// OK button. Tests replace it with a recorder. The text is bounded first (boundedMessageText),
// so that a long path cannot make the box wider than the screen.
using MessageBoxFunction = std::function<void(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text)>;
// Installs f (an empty f restores the real boxes); returns the one installed before.
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction f);
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text);

// text with each run of characters without a blank (an overlong path, a name) longer than
// kMaxMessageLineLength cut in its middle, where an ellipsis stands for what was left out (a
// path keeps its start and its file name). Words are left whole: the box wraps its lines at
// blanks, and a reason is never cut.
inline constexpr qsizetype kMaxMessageLineLength = 100;
QString boundedMessageText(const QString& text);

// The application title: the program's name at start, then the current song's file name. It
// is the error report's caption and the main window's title. Qt's application display name is
// left unset, since Qt appends that to every window's caption.
void setApplicationTitle(const QString& title);
QString currentApplicationTitle();

// The warning shown when the song folder holds no songs.
QString noSongsText();

// The error's text as the report shows it: a full stop is added when the last character
// sorts after ".".
QString errorReportText(const QString& message);

// The application's error report: a critical box with the application title as caption.
// At most one report is open at a time: a report made while one is open (from within its
// modal loop) waits and is shown after it; the three newest wait, an older one is dropped
// with a line on stderr.
void showErrorReport(const QString& message);
void showErrorReport(const std::exception& error);
// Whether an error report is open now.
bool errorReportOpen();
// Runs f now when no error report is open, else once the open one and those waiting for it
// have closed.
void whenNoErrorReportOpen(std::function<void()> f);
// The program ends: reports still waiting, and what waits for them, are dropped.
void dropWaitingErrorReports();

// Runs f; an exception that leaves it goes to the error report, and the program goes on.
template <class F> void runReported(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        showErrorReport(error);
    } catch (...) {
        showErrorReport(QStringLiteral("Unknown error"));
    }
}

// Wraps a handler for Qt's connect(): each call runs under Reported. The signal's arguments
// are passed on when the handler takes them.
template <class F> auto reportedHandler(F f) {
    return [f = std::move(f)](auto&&... args) {
        runReported([&] {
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
OpenFileFunction setOpenFileFunction(OpenFileFunction f);
std::optional<std::string> chooseOpenFile(QWidget* parent, const std::string& folder,
                                          const QString& filter);
