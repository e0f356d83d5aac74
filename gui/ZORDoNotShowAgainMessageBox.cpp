#include "gui/ZORDoNotShowAgainMessageBox.h"

#include <QCheckBox>
#include <QSettings>

namespace Hux::Tools {

ZORDoNotShowAgainMessageBox::ZORDoNotShowAgainMessageBox(QSettings* settings, QMessageBox::Icon icon,
                                                         const QString& title, const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags), m_settings(settings) {
    if (m_settings) {
        m_checkBox = new QCheckBox(QStringLiteral("Do not show again"), this);
        setCheckBox(m_checkBox);
    }
}

ZORDoNotShowAgainMessageBox::~ZORDoNotShowAgainMessageBox() = default;

QString ZORDoNotShowAgainMessageBox::keyOf(const QString& text, const QString& detailedText) {
    QString key = text + detailedText;
    key.remove('\n').remove('\t').remove(' ');
    return key;
}

int ZORDoNotShowAgainMessageBox::exec() {
    if (!m_settings)
        return QMessageBox::exec();
    const QString key = keyOf(text(), detailedText());
    // The group is closed while the box is shown, so that others may use the settings meanwhile.
    m_settings->beginGroup(s_strGroup);
    bool dontShow = m_settings->value(key, false).toBool();
    m_settings->endGroup();
    if (dontShow)
        return QMessageBox::Ok;
    const int result = QMessageBox::exec();
    if (m_checkBox->isChecked())
        dontShow = true;
    m_settings->beginGroup(s_strGroup);
    m_settings->setValue(key, dontShow);
    m_settings->endGroup();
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
