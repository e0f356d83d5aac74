#pragma once

#include <QColor>
#include <QDialog>
#include <QTextCharFormat>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace Hux::Tools {

class ZORUpdateChecker;

// The "Version Information" dialog that presents a newer release from the update feed. Every text of
// the feed is written as plain text, its control characters escaped: the feed comes from outside and
// may carry no markup, links or reordering of what the dialog shows.
class ZORUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZORUpdateDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ZORUpdateDialog() override;

    void setLogo(const QPixmap& logo);
    QPushButton* homepageButton() const { return m_homepage; }
    QCheckBox* checkBox() const { return m_checkBox; }
    QTextEdit* textView() const { return m_text; }

    // Writes the feed's contents; a feed that lacks a part is reported in a box before the dialog shows.
    void fill(ZORUpdateChecker* checker);

private:
    void writeSection(const QString& heading, const QStringList& info, const QStringList& warning,
                      const QStringList& critical);
    void writeSubsection(const QString& subHeading, const QStringList& list, const QColor& colour);
    void write(const QString& text);
    void setWeight(int weight);
    void setColour(const QColor& colour);

    QTextEdit* m_text = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_homepage = nullptr;
    QLabel* m_logo = nullptr;
    QTextCharFormat m_format;
};

} // namespace Hux::Tools
