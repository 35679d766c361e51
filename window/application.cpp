#include "window/application.h"

#include "window/desktop.h"

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>

namespace {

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

} // namespace

void SetModalOwner(QWidget* owner) {
    modalOwner() = owner;
}

// Adopts the dialog for one showing and puts it on the desktop's centre when it shows while
// the owner is hidden (Qt would centre it on the hidden owner's last place).
class WindowModalShowing::Placement : public QObject {
public:
    explicit Placement(QDialog& dialog) : dialog_(&dialog) {
        QWidget* owner = modalOwner().data();
        if (owner != nullptr && owner != &dialog && dialog.parentWidget() == nullptr) {
            owner_ = owner;
            dialog.setParent(owner, dialog.windowFlags());
            dialog.installEventFilter(this);
        }
        // QWidget's own, not QMessageBox's, which would also turn a box into a sheet.
        static_cast<QWidget&>(dialog).setWindowModality(Qt::WindowModal);
    }
    ~Placement() override {
        if (dialog_ && owner_ && dialog_->parentWidget() == owner_) {
            dialog_->removeEventFilter(this);
            dialog_->setParent(nullptr, dialog_->windowFlags());
        }
    }

protected:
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

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction f) {
    return std::exchange(messageBoxFunction(), std::move(f));
}

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text) {
    if (const auto& f = messageBoxFunction()) {
        f(parent, icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    WindowModalShowing showing(box);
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
    return false;
}

OpenFileFunction SetOpenFileFunction(OpenFileFunction f) {
    return std::exchange(openFileFunction(), std::move(f));
}

std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& folder,
                                          const QString& filter) {
    if (const auto& f = openFileFunction())
        return f(parent, folder, filter);
    QFileDialog dialog(parent, QString(), QFile::decodeName(folder.c_str()), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    int result = QDialog::Rejected;
    {
        WindowModalShowing showing(dialog);
        result = dialog.exec();
    }
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen.front()).toStdString();
}
