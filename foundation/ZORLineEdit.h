#pragma once

#include <QLineEdit>
#include <QStringList>

namespace Hux::Tools {

// A line edit that takes the absolute path of files dropped on it, filtered by wildcard patterns.
class ZORLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ZORLineEdit(QWidget* parent = nullptr);
    ~ZORLineEdit() override;

    QStringList fileNamePatterns;
    bool acceptSeveralFiles = false;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool matches(const QString& path) const;
};

// Lets the file helpers ask their Yes/No questions in a message box.
void installMessageBoxQuestions();

} // namespace Hux::Tools
