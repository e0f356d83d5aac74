#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

class QCalendarWidget;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace Hux::Tools {

class ZORAnalogClock;

// Picks a date on a calendar and a time in a time field, with a clock that follows the time field.
// Escape, Return and Enter never close it: only OK and Cancel do.
class ZORDateTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZORDateTimeDialog(QWidget* parent = nullptr);
    ~ZORDateTimeDialog() override;

    // The moment chosen with OK; it keeps its previous value after Cancel.
    QDateTime getDateTime() const;

    // Gives the reason why a date and time cannot be taken, or an empty text. While the chosen one has
    // a reason, OK is disabled and the reason shows above the buttons.
    using Refusal = std::function<QString(const QDate&, const QTime&)>;
    void setRefusal(Refusal refusal);

    static const QDate s_firstDate;
    static const QDate s_lastDate;

signals:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void okay_pushed();
    void cancel_pushed();

private:
    void checkChoice();
    // Takes the size the layout needs, keeping the top left where it stands.
    void fitInPlace();
    // Gives Qt the position at which the window system shows the dialog.
    void learnWhereItStands();

    QVBoxLayout* m_mainLayout;
    QLabel* m_headingLabel;
    QHBoxLayout* m_middleRow;
    QGroupBox* m_dateGroup;
    QGroupBox* m_timeGroup;
    QHBoxLayout* m_dateLayout;
    QVBoxLayout* m_timeLayout;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QHBoxLayout* m_buttonRow;
    ZORAnalogClock* m_clock;
    QTimeEdit* m_timeEdit;
    QDateTime m_result;
    QCalendarWidget* m_calendar;
    QLabel* m_refusalLabel;
    Refusal m_refusal;
};

} // namespace Hux::Tools
