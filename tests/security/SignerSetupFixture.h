#pragma once

#include "foundation/ZORIFileChooser.h"
#include "security/DCSIPasswordPrompt.h"
#include "security/DCSSignatureSetupDialog.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the signer setup tests share: answered file choosers, caught message boxes and one signer chain.
namespace SignerSetupFixture {

// Answers file questions from a queue (empty: cancelled) and records what it was asked.
class ScriptedChooser : public Hux::ZORIFileChooser {
public:
    std::deque<QString> answers;
    std::deque<QString> folders;
    QStringList captions;
    QStringList filters;
    QStringList startFolders;

    QString openFile(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
        captions << caption;
        filters << filter;
        startFolders << dir;
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existingFolder(QWidget*, const QString& caption, const QString&) override {
        captions << caption;
        if (folders.empty())
            return {};
        QString answer = folders.front();
        folders.pop_front();
        return answer;
    }
};

// Answers every password question with one password.
class ScriptedPrompt : public ZAzuvUdi::DCSIPasswordPrompt {
public:
    explicit ScriptedPrompt(std::string answer) : m_answer(std::move(answer)) {}
    bool queryPassword(QWidget*, const std::string&, const ZAzuvUdi::DCSIPasswordVerifier*,
                       std::string& password, bool& save) override {
        password = m_answer;
        save = false;
        return true;
    }
    bool createPassword(QWidget*, const std::string&, std::string&, bool&) override { return false; }

private:
    std::string m_answer;
};

struct CaughtBox {
    QString title;
    QString text;
    QString detail;
};

// Closes every modal dialog that appears while it lives (message boxes with OK, others with Cancel),
// and keeps what the message boxes showed. Other dialogs are handed to `inspect` before they are closed.
class BoxCatcher {
public:
    BoxCatcher() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back({box->windowTitle(), box->text(), box->detailedText()});
                box->done(QMessageBox::Ok);
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                ++otherDialogs;
                if (inspect)
                    inspect(dialog);
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    std::vector<CaughtBox> boxes;
    int otherDialogs = 0;
    std::function<void(QDialog*)> inspect;

private:
    QTimer m_timer;
};

// A conforming signer chain (root, intermediate, leaf) with the leaf key under "signer12", made once.
struct Chain {
    TestSupport::TempDir dir;
    TestSupport::ChainFiles files;
};

inline const std::string s_keyPassword = "signer12";

inline const Chain& chain() {
    static const std::unique_ptr<const Chain> made = [] {
        auto c = std::make_unique<Chain>();
        const TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
        c->files = TestSupport::CertificateFactory::writeChain(chain, c->dir.path(), s_keyPassword);
        return c;
    }();
    return *made;
}

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A dialog filled with the conforming signer chain of the fixture.
inline void fillValid(ZAzuvUdi::DCSSignatureSetupDialog& dialog) {
    const auto& files = chain().files;
    dialog.setSignerCertificateFile(q(files.leaf));
    dialog.setSignerPrivateKeyFile(q(files.leafKey));
    dialog.setSignerPrivateKeyPassword(q(s_keyPassword));
    dialog.setSignerCertificateChain({q(files.root), q(files.intermediate)});
}

} // namespace SignerSetupFixture
