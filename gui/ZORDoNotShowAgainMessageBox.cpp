#include "gui/ZORDoNotShowAgainMessageBox.h"

#include "foundation/ZORSettingsFile.h"

#include <QCheckBox>
#include <QSettings>

namespace Hux::Tools {

const QString ZORDoNotShowAgainMessageBox::s_strSettingsGroup = QStringLiteral("DoNotShowAgain");

ZORDoNotShowAgainMessageBox::ZORDoNotShowAgainMessageBox(QSettings* settings, QMessageBox::Icon icon,
                                                         const QString& title, const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags), m_settings(settings), m_checkBox(nullptr) {
    // The wording may carry names from outside files; it is shown as it is, never as markup.
    setTextFormat(Qt::PlainText);
    if (m_settings) {
        m_checkBox = new QCheckBox(QStringLiteral("Do not show again"), this);
        setCheckBox(m_checkBox);
    }
}

ZORDoNotShowAgainMessageBox::~ZORDoNotShowAgainMessageBox() = default;

QString ZORDoNotShowAgainMessageBox::settingsKey(const QString& text, const QString& detailedText) {
    QString key = text + detailedText;
    key.remove(QLatin1Char('\n'));
    key.remove(QLatin1Char('\t'));
    key.remove(QLatin1Char(' '));
    return key;
}

int ZORDoNotShowAgainMessageBox::exec() {
    if (!m_settings)
        return QMessageBox::exec();

    const QString key = settingsKey(text(), detailedText());
    // The group is open only while reading and writing, never while the box runs its own event loop,
    // so that whatever else writes to these settings meanwhile lands in its own group.
    m_settings->beginGroup(s_strSettingsGroup);
    bool dontShow = m_settings->value(key, false).toBool();
    m_settings->endGroup();

    int result = QMessageBox::Ok;
    if (!dontShow) {
        result = QMessageBox::exec();
        if (m_checkBox && m_checkBox->isChecked())
            dontShow = true;
    }

    // Only this line is written, after the file was checked again.
    const ZORRetVal written =
        ZORSettingsFile::setValue(*m_settings, s_strSettingsGroup + QLatin1Char('/') + key, dontShow);
    if (written.isError()) {
        ZORSettingsFile::warn(written);
        // The user asked for it by ticking the box, so the user is told it did not hold.
        if (m_checkBox && m_checkBox->isChecked()) {
            QMessageBox failed(QMessageBox::Warning, windowTitle(),
                               QString::fromStdString(written.getMessage()), QMessageBox::Ok, parentWidget());
            failed.setObjectName(QStringLiteral("doNotShowAgainNotStored"));
            failed.setTextFormat(Qt::PlainText);
            failed.exec();
        }
    }
    return result;
}

int ZORDoNotShowAgainMessageBox::showMessageBox(QWidget* parent, QSettings* settings, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                const QString& detailedText,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    ZORDoNotShowAgainMessageBox box(settings, icon, title, text, buttons, parent,
                                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowStaysOnTopHint);
    box.setDefaultButton(defaultButton);
    if (!detailedText.isEmpty())
        box.setDetailedText(detailedText);
    return box.exec();
}

int ZORDoNotShowAgainMessageBox::question(QWidget* parent, QSettings* settings, const QString& title,
                                          const QString& text, const QString& detailedText,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
    return showMessageBox(parent, settings, QMessageBox::Question, title, text, detailedText, buttons,
                          defaultButton);
}

} // namespace Hux::Tools
