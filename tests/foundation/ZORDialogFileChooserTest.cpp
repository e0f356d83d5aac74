// The desktop's chooser through Qt's real dialog, offscreen: paths typed key by key as a person types
// them, into whatever has the focus the dialog gives, and one Return.
#include "foundation/ZORDialogFileChooser.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

// Runs the action on the chooser once it is up (bounded wait, polling from the dialog's own event
// loop). A dialog still open a while after the action, as one that ignored Return or asks about a
// folder it did not find, is cancelled so that the test goes on and reports it.
class OnTheDialog {
public:
    explicit OnTheDialog(std::function<void(QDialog*)> action) : m_action(std::move(action)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++m_polls > 6000)
                    m_timer.stop();
                return;
            }
            m_timer.stop();
            QTimer::singleShot(5000, dialog, [dialog] {
                // A message box in front of it first.
                while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    modal->reject();
                    if (modal == dialog)
                        break;
                }
            });
            m_action(dialog);
            done = true;
        });
        m_timer.start();
    }
    bool done = false;

private:
    std::function<void(QDialog*)> m_action;
    QTimer m_timer;
    int m_polls = 0;
};

QWidget* keyboardOf(QDialog* dialog) {
    return QApplication::activeWindow() == dialog && QApplication::focusWidget() ? QApplication::focusWidget()
                                                                                 : dialog->focusWidget();
}

void type(QDialog* dialog, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(keyboardOf(dialog), c.toLatin1());
        QApplication::processEvents();
    }
}

// The window system takes the activation away for a moment, as a window manager's hand-over or a busy
// machine does, while the keys still reach the dialog; then gives it back.
class ElsewhereForAMoment {
public:
    bool begin() {
        m_elsewhere.show();
        return QTest::qWaitFor(
            [this] {
                closeCompleterList();
                if (QApplication::activeWindow())
                    m_elsewhere.requestActivate();
                return QApplication::activeWindow() == nullptr;
            },
            30000);
    }
    // As a click back into the dialog. The name completer's list, which holds any change of the
    // activation off while it shows, closes on either click (and may show again as its names come in).
    bool end(QDialog* dialog) {
        m_elsewhere.hide();
        return QTest::qWaitFor(
            [dialog] {
                closeCompleterList();
                if (QApplication::activeWindow() != dialog)
                    dialog->activateWindow();
                return QApplication::activeWindow() == dialog;
            },
            30000);
    }

private:
    static void closeCompleterList() {
        if (QWidget* list = QApplication::activePopupWidget())
            list->hide();
    }
    QWindow m_elsewhere;
};

// Types the path with the activation gone for a moment after character `away` (none when beyond the
// text), then one Return.
std::function<void(QDialog*)> typeAndReturn(const QString& text, int away) {
    return [text, away](QDialog* dialog) {
        ElsewhereForAMoment elsewhere;
        const int split = std::min<int>(away, text.size());
        type(dialog, text.left(split));
        if (split < text.size()) {
            ASSERT_TRUE(elsewhere.begin()) << "the dialog stayed active";
            type(dialog, text.mid(split, 3));
            ASSERT_TRUE(elsewhere.end(dialog)) << "the dialog did not become active again";
            type(dialog, text.mid(split + 3));
        }
        QTest::keyClick(keyboardOf(dialog), Qt::Key_Return);
    };
}

class ZORDialogFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir dir(m_base);
        for (const char* folder : {"start/sub/runwait", "start/other", "runwait"})
            ASSERT_TRUE(dir.mkpath(folder));
        for (const char* file : {"start/sub/runwait/signer.pem", "signer.pem", "start/a.pem"})
            TestSupport::writeFile((m_base + "/" + file).toStdString(), "-----BEGIN CERTIFICATE-----\n");
    }

    TempDir m_root;
    const QString m_base = QString::fromStdString(m_root.path());
    const QString m_start = m_base + "/start";
    Hux::ZORDialogFileChooser m_chooser;
};

} // namespace

// Typed beside the start folder and below it, absolute and relative, as a folder or a file of each
// chooser: Return chooses exactly the typed path, every time, also when the window lost its activation
// for a moment at any point of the typing.
TEST_F(ZORDialogFileChooserTest, ATypedPathAndReturnChooseExactlyThatPath) {
    using Choose = std::function<QString(Hux::ZORDialogFileChooser&, const QString& start)>;
    const Choose folder = [](auto& chooser, const QString& start) {
        return chooser.existingFolder(nullptr, "Select KDM Output Folder", start);
    };
    const Choose file = [](auto& chooser, const QString& start) {
        return chooser.openFile(nullptr, "Select Signer Public Certificate", start, "Certificates (*.pem)");
    };
    const Choose files = [](auto& chooser, const QString& start) {
        return chooser.openFiles(nullptr, "Select Distribution KDMs", start, {}).join('|');
    };
    const Choose save = [](auto& chooser, const QString& start) {
        return chooser.saveFile(nullptr, "Export", start, {});
    };
    const struct {
        const char* name;
        Choose choose;
        QString typed;
        QString chosen;
    } cases[] = {
        {"folder beside", folder, m_base + "/runwait", m_base + "/runwait"},
        {"folder below", folder, m_start + "/sub/runwait", m_start + "/sub/runwait"},
        {"folder below with a slash", folder, m_start + "/sub/runwait/", m_start + "/sub/runwait"},
        {"folder below, relative", folder, "sub/runwait", m_start + "/sub/runwait"},
        {"file beside", file, m_base + "/signer.pem", m_base + "/signer.pem"},
        {"file below", file, m_start + "/sub/runwait/signer.pem", m_start + "/sub/runwait/signer.pem"},
        {"files, one below", files, m_start + "/sub/runwait/signer.pem", m_start + "/sub/runwait/signer.pem"},
        {"new file below", save, m_start + "/sub/runwait/out.xml", m_start + "/sub/runwait/out.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(run);
            // Over the runs the moment away moves through the whole path, and some runs keep it.
            OnTheDialog typist(typeAndReturn(c.typed, run * c.typed.size() / 16));
            const QString chosen = c.choose(m_chooser, m_start);
            ASSERT_TRUE(typist.done) << "the chooser did not open";
            EXPECT_EQ(chosen.toStdString(), c.chosen.toStdString());
            if (chosen != c.chosen)
                break;
        }
    }
}

// A pick in the list after the typing is what a person chose last: in a file chooser, a click on a folder
// and Open open that folder, as Qt's dialog does, not the file typed before.
TEST_F(ZORDialogFileChooserTest, AClickAfterTheTypingStillPicksFromTheList) {
    QString shown;
    OnTheDialog picker([&](QDialog* dialog) {
        type(dialog, "a.pem");
        auto* list = dialog->findChild<QAbstractItemView*>("listView");
        ASSERT_TRUE(list);
        const auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        QModelIndex other;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                other = model->index(m_start + "/other");
                return other.isValid() && list->visualRect(other).isValid();
            },
            10000));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(other).center());
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        QApplication::processEvents();
        shown = dialog->isVisible() ? list->rootIndex().data(QFileSystemModel::FilePathRole).toString()
                                    : QString("closed");
    });
    EXPECT_EQ(m_chooser.openFile(nullptr, "Select Signer Public Certificate", m_start, {}).toStdString(), "");
    ASSERT_TRUE(picker.done);
    EXPECT_EQ(shown.toStdString(), (m_start + "/other").toStdString());
}
