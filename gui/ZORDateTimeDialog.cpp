#include "gui/ZORDateTimeDialog.h"

#include "gui/ZORAnalogClock.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Hux::Tools {

ZORDateTimeDialog::ZORDateTimeDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(QStringLiteral("Calender"));
    m_layout = new QVBoxLayout();
    m_heading = new QLabel(QStringLiteral("Set the Date and Time:"));
    m_middle = new QHBoxLayout();

    m_dateGroup = new QGroupBox(QStringLiteral("Date:"));
    m_dateLayout = new QHBoxLayout(m_dateGroup);
    m_calendar = new QCalendarWidget();
    // The last whole day that a KDM's validity can reach.
    m_calendar->setDateRange(QDate(2009, 1, 1), QDate(2106, 2, 6));
    m_calendar->setGridVisible(true);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_dateLayout->addWidget(m_calendar);

    m_timeGroup = new QGroupBox(QStringLiteral("Time:"));
    m_timeLayout = new QVBoxLayout(m_timeGroup);
    m_clock = new ZORAnalogClock();
    m_clock->setMinimumSize(120, 120);
    m_timeEdit = new QTimeEdit();
    m_timeLayout->addWidget(m_clock);
    m_timeLayout->addWidget(m_timeEdit);

    m_middle->addWidget(m_dateGroup);
    m_middle->addSpacing(30);
    m_middle->addWidget(m_timeGroup);

    m_ok = new QPushButton(QStringLiteral("OK"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_buttons = new QHBoxLayout();
    m_buttons->addStretch();
    m_buttons->addWidget(m_ok);
    m_buttons->addWidget(m_cancel);

    m_layout->addWidget(m_heading);
    m_layout->addLayout(m_middle);
    m_layout->addLayout(m_buttons);

    connect(m_ok, &QPushButton::clicked, this, &ZORDateTimeDialog::okay_pushed);
    connect(m_cancel, &QPushButton::clicked, this, &ZORDateTimeDialog::cancel_pushed);
    connect(m_timeEdit, &QTimeEdit::timeChanged, m_clock, &ZORAnalogClock::updateTime);

    setLayout(m_layout);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTitleHint);
}

ZORDateTimeDialog::~ZORDateTimeDialog() = default;

void ZORDateTimeDialog::setAllowedRange(const QDateTime& earliest, const QDateTime& latest,
                                        const QString& message) {
    m_earliest = earliest;
    m_latest = latest;
    m_rangeMessage = message;
}

void ZORDateTimeDialog::okay_pushed() {
    const QDateTime chosen(m_calendar->selectedDate(), m_timeEdit->time());
    if ((m_earliest.isValid() && chosen <= m_earliest) || (m_latest.isValid() && chosen >= m_latest)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), m_rangeMessage, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    m_result = chosen;
    accept();
    emit editingFinished();
}

void ZORDateTimeDialog::cancel_pushed() {
    reject();
    emit editingFinished();
}

void ZORDateTimeDialog::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && event->key() == Qt::Key_Enter)) {
        const int key = event->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace Hux::Tools
