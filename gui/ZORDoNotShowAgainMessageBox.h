#pragma once

#include <QMessageBox>

class QCheckBox;
class QSettings;

namespace Hux::Tools {

// A message box with a "Do not show again" check box; a ticked box is remembered in the settings, keyed
// by the box's wording, and is then answered with Ok without being shown.
class ZORDoNotShowAgainMessageBox : public QMessageBox {
    Q_OBJECT
public:
    ZORDoNotShowAgainMessageBox(QSettings* settings, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
    ~ZORDoNotShowAgainMessageBox() override;

    static int showMessageBox(QWidget* parent, QSettings* settings, QMessageBox::Icon icon,
                              const QString& title, const QString& text, const QString& detailedText,
                              QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton defaultButton);
    static int question(QWidget* parent, QSettings* settings, const QString& title, const QString& text,
                        const QString& detailedText, QMessageBox::StandardButtons buttons,
                        QMessageBox::StandardButton defaultButton);

    // The settings key of a wording: main and detailed text without line feeds, tabs and blanks.
    static QString keyOf(const QString& text, const QString& detailedText);

    static constexpr const char* s_strGroup = "DoNotShowAgain";

public slots:
    int exec() override;

private:
    QSettings* m_settings;
    QCheckBox* m_checkBox = nullptr;
};

} // namespace Hux::Tools
