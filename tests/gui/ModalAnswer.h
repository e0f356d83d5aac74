#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the next modal dialog once it is up: polls for it (bounded), then hands it to the answer.
// A dialog that never appears leaves `answered` false.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                if (++m_polls > 300)
                    m_timer.stop();
                return;
            }
            m_timer.stop();
            answered = true;
            m_answer(modal);
        });
        m_timer.start();
    }

    // Stops polling, so that a dialog that was not expected to come up is not taken for a later one.
    void stop() { m_timer.stop(); }

    bool answered = false;

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    int m_polls = 0;
};
