#pragma once

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace Hux::Tools {

class ZORAnalogClock;

// A date on a calendar and a time in a field, with a clock that follows the field. Only OK and Cancel
// close it.
class ZORDateTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZORDateTimeDialog(QWidget* parent = nullptr);
    ~ZORDateTimeDialog() override;

    QDateTime getDateTime() const { return m_result; }

    // OK is refused, with `message`, for a moment outside these bounds (either may be null).
    void setAllowedRange(const QDateTime& earliest, const QDateTime& latest, const QString& message);

    QCalendarWidget* calendar() const { return m_calendar; }
    QTimeEdit* timeEdit() const { return m_timeEdit; }
    ZORAnalogClock* clock() const { return m_clock; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void okay_pushed();
    void cancel_pushed();

private:
    QVBoxLayout* m_layout;
    QLabel* m_heading;
    QHBoxLayout* m_middle;
    QGroupBox* m_dateGroup;
    QGroupBox* m_timeGroup;
    QHBoxLayout* m_dateLayout;
    QVBoxLayout* m_timeLayout;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QHBoxLayout* m_buttons;
    ZORAnalogClock* m_clock;
    QTimeEdit* m_timeEdit;
    QDateTime m_result;
    QCalendarWidget* m_calendar;
    QDateTime m_earliest;
    QDateTime m_latest;
    QString m_rangeMessage;
};

} // namespace Hux::Tools
