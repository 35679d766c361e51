/*
 * Puts up the program's message boxes, error reports and file chooser, and turns exceptions that
 * escape event handlers into error reports. An error's text passes through errorReportText and
 * then showMessageBox, which bounds it and hands it either to an installed replacement or to a
 * real box shown under WindowModalShowing. Since exec() runs an event loop of its own,
 * showErrorReport can be entered again while its box is up; the shared open flag makes such a
 * report wait. The shared state lives in function-local statics without a lock, so calls belong on
 * the UI thread.
 */
#include "gui/shell/application.h"

#include "gui/shell/window_placement.h"

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <cstdio>
#include <deque>
#include <vector>

namespace {

// The QPointer turns null when the owner is destroyed, so a dialog shown after that is simply not
// adopted.
QPointer<QWidget>& modalOwner() {
    static QPointer<QWidget> owner;
    return owner;
}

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

// The error report's one box: whether it is open, the reports made meanwhile, and what runs
// once it and they have closed.
constexpr size_t kMaxWaitingReports = 3;
struct ErrorReports {
    // Stays true while the waiting reports are shown as well, so one made during any of those
    // boxes joins the queue.
    bool open = false;
    std::deque<QString> waiting;
    std::vector<std::function<void()>> afterClose;
};

ErrorReports& errorReports() {
    static ErrorReports reports;
    return reports;
}

} // namespace

void setModalOwner(QWidget* owner) {
    modalOwner() = owner;
}

// Adopts the dialog for one showing and puts it on the desktop's centre when it shows while
// the owner is hidden (Qt would centre it on the hidden owner's last place).
class WindowModalShowing::Placement : public QObject {
public:
    // owner_ is set only when the dialog is really adopted: it has no parent and is not the owner
    // itself. The destructor relies on this to know whether there is anything to undo.
    explicit Placement(QDialog& dialog) : dialog_(&dialog) {
        QWidget* owner = modalOwner().data();
        if (owner != nullptr && owner != &dialog && dialog.parentWidget() == nullptr) {
            owner_ = owner;
            // The flags are passed along because setParent(owner) alone would clear them and embed
            // the dialog in the owner instead of leaving it a window.
            dialog.setParent(owner, dialog.windowFlags());
            dialog.installEventFilter(this);
        }
        // QWidget's own, not QMessageBox's, which would also turn a box into a sheet.
        static_cast<QWidget&>(dialog).setWindowModality(Qt::WindowModal);
    }
    ~Placement() override {
        // Undoes only the adoption made above. A dialog that has gone, came with its own parent or
        // was given another one meanwhile is left alone.
        if (dialog_ && owner_ && dialog_->parentWidget() == owner_) {
            dialog_->removeEventFilter(this);
            dialog_->setParent(nullptr, dialog_->windowFlags());
        }
    }

protected:
    // Runs before the dialog handles its own Show event; once moved explicitly, the dialog is not
    // placed over its parent by QDialog. Returning false lets that event go on to the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show && owner_ && !owner_->isVisible())
            centreOnDesktop(*dialog_);
        return false;
    }

private:
    QPointer<QDialog> dialog_;
    QPointer<QWidget> owner_;
};

WindowModalShowing::WindowModalShowing(QDialog& dialog)
    : placement(std::make_unique<Placement>(dialog)) {}

WindowModalShowing::~WindowModalShowing() = default;

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction f) {
    return std::exchange(messageBoxFunction(), std::move(f));
}

QString boundedMessageText(const QString& text) {
    QString bounded;
    bounded.reserve(text.size());
    qsizetype at = 0;
    // Each pass takes one run of all blanks or all non-blanks. The character at the start matches
    // itself, so a run has at least one character and the loop moves on.
    while (at < text.size()) {
        qsizetype end = at;
        const bool blank = text[at].isSpace();
        while (end < text.size() && text[end].isSpace() == blank)
            ++end;
        const qsizetype length = end - at;
        if (blank || length <= kMaxMessageLineLength) {
            bounded += QStringView(text).mid(at, length);
        } else {
            // With a limit of 100, head is 49 and tail 50, which with the ellipsis makes 100: a
            // 250-character path keeps its first 49 and last 50 characters.
            const qsizetype head = (kMaxMessageLineLength - 1) / 2;
            const qsizetype tail = kMaxMessageLineLength - 1 - head;
            bounded += QStringView(text).mid(at, head);
            bounded += QChar(0x2026);
            bounded += QStringView(text).mid(end - tail, tail);
        }
        at = end;
    }
    return bounded;
}

void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& given) {
    const QString text = boundedMessageText(given);
    if (const auto& f = messageBoxFunction()) {
        f(parent, icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Declared after box, so it is destroyed first and releases the box from the owner while the
    // box still exists.
    WindowModalShowing showing(box);
    box.exec();
}

void setApplicationTitle(const QString& title) {
    applicationTitle() = title;
}

QString currentApplicationTitle() {
    return applicationTitle();
}

QString noSongsText() {
    return QStringLiteral("No mp3 files have been found in current folder. \n\r\n\r"
                          "Specify a folder containing mp3s files in the folowing dialog box.");
}

QString errorReportText(const QString& message) {
    // The empty test must come first, as back() needs a character. The comparison is by character
    // code: "Disk full" gains a full stop, while "Disk full." and "Failed (code 5)" stay as they
    // are, since ")" sorts before ".".
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

void showErrorReport(const QString& message) {
    ErrorReports& reports = errorReports();
    const QString text = errorReportText(message);
    if (reports.open) {
        // Called from within the open box's loop: a second box there would nest in it.
        if (reports.waiting.size() == kMaxWaitingReports) {
            std::fprintf(stderr, "kestrune: error report dropped (newer ones wait): %s\n",
                         reports.waiting.front().toLocal8Bit().constData());
            reports.waiting.pop_front();
        }
        reports.waiting.push_back(text);
        return;
    }
    reports.open = true;
    // Clears the flag even if showing a box throws; otherwise later reports would queue with no
    // box left to show them.
    struct Closing {
        ErrorReports& reports;
        ~Closing() { reports.open = false; }
    } closing{reports};
    showMessageBox(nullptr, QMessageBox::Critical, currentApplicationTitle(), text);
    // Emptiness is tested anew after each box, because reports may arrive while it is open. The
    // text is copied and popped first for the same reason: the queue can change during the call.
    while (!reports.waiting.empty()) {
        const QString next = reports.waiting.front();
        reports.waiting.pop_front();
        showMessageBox(nullptr, QMessageBox::Critical, currentApplicationTitle(), next);
    }
    reports.open = false;
    // What waited may open a report of its own, and what arrives during that one waits for
    // it in turn.
    std::vector<std::function<void()>> after = std::exchange(reports.afterClose, {});
    // Runs over a list already moved out of the shared state, so an f that registers further work
    // cannot disturb this loop. An exception from one f is reported and the next still runs.
    for (auto& f : after)
        runReported(f);
}

bool errorReportOpen() {
    return errorReports().open;
}

void whenNoErrorReportOpen(std::function<void()> f) {
    if (!f)
        return;
    // Run at once, f throws to the caller; deferred, its exceptions go to the error report.
    if (errorReports().open)
        errorReports().afterClose.push_back(std::move(f));
    else
        f();
}

void dropWaitingErrorReports() {
    // A box already on screen stays open; when it closes, its loop finds nothing more to show.
    errorReports().waiting.clear();
    errorReports().afterClose.clear();
}

void showErrorReport(const std::exception& error) {
    // Error texts may carry file names, which are bytes.
    showErrorReport(QFile::decodeName(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Exceptions must not travel through Qt's event loop, so they stop here, at the innermost
    // notify() when loops are nested. The event then counts as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showErrorReport(error);
    } catch (...) {
        showErrorReport(QStringLiteral("Unknown error"));
    }
    return false;
}

OpenFileFunction setOpenFileFunction(OpenFileFunction f) {
    return std::exchange(openFileFunction(), std::move(f));
}

std::optional<std::string> chooseOpenFile(QWidget* parent, const std::string& folder,
                                          const QString& filter) {
    if (const auto& f = openFileFunction())
        return f(parent, folder, filter);
    QFileDialog dialog(parent, QString(), QFile::decodeName(folder.c_str()), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    int result = QDialog::Rejected;
    {
        // The inner block ends the adoption right after exec(), before the dialog is asked for its
        // files.
        WindowModalShowing showing(dialog);
        result = dialog.exec();
    }
    // The list alone does not prove a choice, as it may hold an entry after a cancel too; hence
    // the test of result.
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen.front()).toStdString();
}
