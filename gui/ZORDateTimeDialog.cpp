#include "gui/ZORDateTimeDialog.h"

#include "gui/ZORAnalogClock.h"
#include "gui/ZORWindowSystem.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace Hux::Tools {

const QDate ZORDateTimeDialog::s_firstDate(2009, 1, 1);
const QDate ZORDateTimeDialog::s_lastDate(3000, 1, 1);

ZORDateTimeDialog::ZORDateTimeDialog(QWidget* parent)
    : QDialog(parent), m_mainLayout(new QVBoxLayout),
      m_headingLabel(new QLabel(QStringLiteral("Set the Date and Time:"))), m_middleRow(new QHBoxLayout),
      m_dateGroup(new QGroupBox(QStringLiteral("Date:"))),
      m_timeGroup(new QGroupBox(QStringLiteral("Time:"))), m_dateLayout(new QHBoxLayout),
      m_timeLayout(new QVBoxLayout), m_okButton(new QPushButton(QStringLiteral("OK"))),
      m_cancelButton(new QPushButton(QStringLiteral("Cancel"))), m_buttonRow(new QHBoxLayout),
      m_clock(new ZORAnalogClock), m_timeEdit(new QTimeEdit), m_calendar(new QCalendarWidget),
      m_refusalLabel(new QLabel) {
    setModal(true);
    setWindowTitle(QStringLiteral("Calender"));

    m_calendar->setDateRange(s_firstDate, s_lastDate);
    m_calendar->setGridVisible(true);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_dateLayout->addWidget(m_calendar);
    m_dateGroup->setLayout(m_dateLayout);

    // The clock has no size of its own; without one the time group would squeeze it to nothing.
    m_clock->setMinimumSize(120, 120);
    m_timeLayout->addWidget(m_clock);
    m_timeLayout->addWidget(m_timeEdit);
    m_timeGroup->setLayout(m_timeLayout);

    m_middleRow->addWidget(m_dateGroup);
    m_middleRow->addSpacing(30);
    m_middleRow->addWidget(m_timeGroup);

    // Return on a focused button would press it; only a click or Space does.
    m_okButton->setAutoDefault(false);
    m_cancelButton->setAutoDefault(false);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_okButton);
    m_buttonRow->addWidget(m_cancelButton);

    m_refusalLabel->setObjectName(QStringLiteral("refusalLabel"));
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setTextFormat(Qt::PlainText);
    m_refusalLabel->hide();

    m_mainLayout->addWidget(m_headingLabel);
    m_mainLayout->addLayout(m_middleRow);
    m_mainLayout->addWidget(m_refusalLabel);
    m_mainLayout->addLayout(m_buttonRow);

    connect(m_okButton, &QPushButton::clicked, this, &ZORDateTimeDialog::okay_pushed);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZORDateTimeDialog::cancel_pushed);
    connect(m_timeEdit, &QTimeEdit::timeChanged, m_clock, &ZORAnalogClock::updateTime);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &ZORDateTimeDialog::checkChoice);
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, &ZORDateTimeDialog::checkChoice);

    setLayout(m_mainLayout);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTitleHint);
}

ZORDateTimeDialog::~ZORDateTimeDialog() = default;

QDateTime ZORDateTimeDialog::getDateTime() const {
    return m_result;
}

void ZORDateTimeDialog::setRefusal(Refusal refusal) {
    m_refusal = std::move(refusal);
    checkChoice();
}

void ZORDateTimeDialog::checkChoice() {
    const QString reason = m_refusal ? m_refusal(m_calendar->selectedDate(), m_timeEdit->time()) : QString();
    const bool shownBefore = m_refusalLabel->isVisibleTo(this);
    m_refusalLabel->setText(reason);
    m_refusalLabel->setVisible(!reason.isEmpty());
    m_okButton->setEnabled(reason.isEmpty());
    // The wrapped reason needs more height at the dialog's width than the layout's minimum tells: the
    // dialog takes it, so that neither the calendar nor the reason is cut, and gives it back after.
    if (shownBefore != m_refusalLabel->isVisibleTo(this) || !reason.isEmpty())
        fitInPlace();
}

void ZORDateTimeDialog::fitInPlace() {
    learnWhereItStands();
    adjustSize();
}

// Every resize sends the window system Qt's idea of the window's position along with the size. Under a
// window manager that idea can be stale: Qt reads the position when the manager puts the window into its
// frame, before the manager has moved the frame into place (the frame is made in the screen's corner),
// and a manager that leaves the window where the program asked tells no new place. The next resize, by
// the layout for a calendar page with a row more or for a refusal, would move the dialog to the corner.
// Once it shows on the screen, and before it grows, it asks where it stands and tells Qt.
void ZORDateTimeDialog::learnWhereItStands() {
    QWindow* handle = windowHandle();
    const std::optional<QPoint> standing = ZORWindowSystem::shownAt(handle);
    if (!handle || !standing)
        return;
    if (geometry().topLeft() != *standing)
        move(pos() + *standing - geometry().topLeft());
    if (handle->position() != *standing)
        handle->setPosition(*standing);
}

void ZORDateTimeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
}

bool ZORDateTimeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        // After the exposure has been handled, not from inside it.
        QMetaObject::invokeMethod(this, &ZORDateTimeDialog::learnWhereItStands, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void ZORDateTimeDialog::okay_pushed() {
    m_result = QDateTime(m_calendar->selectedDate(), m_timeEdit->time());
    accept();
    emit editingFinished();
}

void ZORDateTimeDialog::cancel_pushed() {
    reject();
    emit editingFinished();
}

void ZORDateTimeDialog::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && key == Qt::Key_Enter)) {
        // Ignored keys go no further than this window, so none of them closes it or presses a button.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            event->ignore();
        else
            event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace Hux::Tools
