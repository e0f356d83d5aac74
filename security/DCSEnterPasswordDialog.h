#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace ZAzuvUdi {

class DCSEnterPasswordWidget;

// A modal dialog around the password widget with an explanation and a "save password" check box; OK
// is enabled only while the widget's last check passed.
class DCSEnterPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit DCSEnterPasswordDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // An empty text hides the label.
    void setLabelText(const QString& text);
    void setCheckBoxLabelText(const QString& text);
    QString getPassword() const;
    bool isChecked() const;
    DCSEnterPasswordWidget* getEnterPasswordWidget() const { return m_passwordWidget; }

private:
    DCSEnterPasswordWidget* m_passwordWidget;
    QPushButton* m_okButton;
    QCheckBox* m_saveCheckBox;
    QLabel* m_label;
};

} // namespace ZAzuvUdi
