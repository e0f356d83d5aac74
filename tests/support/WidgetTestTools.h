#pragma once

// Small tools for driving real widgets in tests.
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace TestSupport {

// The named child, reported as a test failure when it is missing.
template <typename T> T* child(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Replaces the field's text as a user types it, one key at a time; letters without a key of their own
// come as text.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace TestSupport
