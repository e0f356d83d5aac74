#pragma once

#include <QMessageBox>

class QCheckBox;
class QSettings;

namespace Hux::Tools {

// A message box with a "Do not show again" check box. Once the user ticks it, the settings remember
// that under the box's wording, and from then on the box is not shown: it answers Ok at once.
class ZORDoNotShowAgainMessageBox : public QMessageBox {
    Q_OBJECT
public:
    // Without settings there is no check box, and the box behaves like a plain message box.
    ZORDoNotShowAgainMessageBox(QSettings* settings, QMessageBox::Icon icon, const QString& title,
                                const QString& text,
                                QMessageBox::StandardButtons buttons = QMessageBox::NoButton,
                                QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    ~ZORDoNotShowAgainMessageBox() override;

    static int showMessageBox(QWidget* parent, QSettings* settings, QMessageBox::Icon icon,
                              const QString& title, const QString& text, const QString& detailedText,
                              QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton defaultButton);
    static int question(QWidget* parent, QSettings* settings, const QString& title, const QString& text,
                        const QString& detailedText, QMessageBox::StandardButtons buttons,
                        QMessageBox::StandardButton defaultButton);

    // The settings key of a box: its main and detailed text without line feeds, tabs and blanks.
    static QString settingsKey(const QString& text, const QString& detailedText);

    static const QString s_strSettingsGroup;

public slots:
    // The button pressed, or Ok when a stored answer says not to show the box.
    int exec() override;

private:
    QSettings* m_settings;
    QCheckBox* m_checkBox;
};

} // namespace Hux::Tools
