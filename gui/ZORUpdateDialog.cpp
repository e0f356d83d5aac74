/*
 * Builds the version information dialog and writes a finished ZORUpdateChecker's feed into it.
 * fill reads the getters in a fixed order: the version block, the unheaded miscellaneous section,
 * Changes, Features, Annotations, then contact. Each part goes at the end of the read-only view
 * through write, which applies m_format, the character format that setWeight and setColour change
 * between pieces. A getter that fails drops only its own part, and once the rest is written one
 * error box reports the feed as invalid.
 */
#include "gui/ZORUpdateDialog.h"

#include "foundation/ZORString.h"
#include "gui/ZORUpdateChecker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Hux::Tools {

ZORUpdateDialog::ZORUpdateDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setAcceptRichText(false);
    // One tab stop past the longest label of the version block keeps its values in one column.
    const QFontMetricsF metrics(m_text->font());
    // The stop falls one label width plus two letters from the left, e.g. 110 plus 20 pixels puts
    // every value after a tab at 130.
    m_text->setTabStopDistance(metrics.horizontalAdvance(QStringLiteral("Current Version:")) +
                               metrics.horizontalAdvance(QStringLiteral("MM")));

    m_checkBox =
        new QCheckBox(QStringLiteral("Do not notify on startup until next version is available."), this);
    m_close = new QPushButton(tr("&Close"), this);
    m_homepage = new QPushButton(tr("Go to homepage"), this);
    m_logo = new QLabel(this);
    m_logo->setScaledContents(true);
    // This limit is the box setLogo scales into, so a logo never needs more room than the label
    // allows.
    m_logo->setMaximumSize(200, 79);

    auto* left = new QVBoxLayout;
    left->addWidget(m_logo);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_close);
    buttons->addWidget(m_homepage);
    auto* right = new QVBoxLayout;
    right->addWidget(m_text);
    right->addLayout(buttons);
    right->addWidget(m_checkBox);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addSpacing(30);
    top->addLayout(right);

    setWindowTitle(tr("Version Information"));
    setMinimumSize(700, 500);
    m_close->setAutoDefault(true);
    m_close->setFocus();
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
}

ZORUpdateDialog::~ZORUpdateDialog() = default;

void ZORUpdateDialog::setLogo(const QPixmap& logo) {
    if (logo.isNull()) {
        m_logo->clear();
        return;
    }
    // Fits within 200 by 79 with the aspect kept, e.g. a 400 by 100 image becomes 200 by 50.
    m_logo->setPixmap(logo.scaled(200, 79, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Feed texts are escaped as reports escape outside texts: no control character, line separator or
// bidirectional control of the feed reaches the view raw, so none can reorder or split what it shows.
void ZORUpdateDialog::fill(ZORUpdateChecker* checker) {
    m_text->clear();
    // Reset so a second fill starts from the default format, not from the weight and colour the
    // previous fill ended with.
    m_format = QTextCharFormat();
    bool invalid = false;

    QStringList versionInfo;
    // A successful list is read at entries 1 to 3 for producer, version and date.
    if (checker->getVersionInfo(versionInfo).getCode() != 0) {
        invalid = true;
    } else {
        setWeight(QFont::DemiBold);
        write(QStringLiteral("Version Information:\n"));
        setWeight(QFont::Normal);
        write(QStringLiteral("\nProducer:\t") + ZORString::printableText(versionInfo.at(1)));
        write(QStringLiteral("\nCurrent Version:\t") + ZORString::printableText(versionInfo.at(2)));
        write(QStringLiteral("\nRelease Date:\t") + ZORString::printableText(versionInfo.at(3)) +
              QStringLiteral("\n\n"));
    }

    using Getter = ZORRetVal (ZORUpdateChecker::*)(QStringList&, QStringList&, QStringList&) const;
    // Member pointers let one loop handle the four sections alike; the empty heading makes the
    // miscellaneous items follow the version block without a title.
    const std::pair<QString, Getter> sections[] = {
        {QString(), &ZORUpdateChecker::getMiscellaneous},
        {QStringLiteral("Changes"), &ZORUpdateChecker::getChanges},
        {QStringLiteral("Features"), &ZORUpdateChecker::getFeatures},
        {QStringLiteral("Annotations"), &ZORUpdateChecker::getAnnotations},
    };
    for (const auto& [heading, getter] : sections) {
        QStringList info, warning, critical;
        if ((checker->*getter)(info, warning, critical).getCode() != 0) {
            invalid = true;
            continue;
        }
        writeSection(heading, info, warning, critical);
    }

    QStringList contact;
    if (checker->getContact(contact).getCode() != 0) {
        invalid = true;
    } else {
        setWeight(QFont::DemiBold);
        write(QStringLiteral("\n\nContact:\n"));
        setWeight(QFont::Normal);
        for (const QString& line : contact)
            write(QStringLiteral("\n") + ZORString::printableText(line));
    }

    // Read from the top: the view would otherwise follow the text to its end.
    m_text->moveCursor(QTextCursor::Start);

    // Raised only after the view is filled, so the box reports failed parts while whatever
    // succeeded is already written behind it; PlainText keeps the message from being read as rich
    // text.
    if (invalid) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                        QStringLiteral("Invalid XML File.\n Please contact our support."), QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void ZORUpdateDialog::writeSection(const QString& heading, const QStringList& info,
                                   const QStringList& warning, const QStringList& critical) {
    // Counts the lists that hold items, e.g. only warnings gives 1 and warnings with info gives 2,
    // which turns the sub-headings on.
    const int nonEmpty = int(!info.isEmpty()) + int(!warning.isEmpty()) + int(!critical.isEmpty());
    if (nonEmpty == 0)
        return;
    setWeight(QFont::DemiBold);
    setColour(Qt::white);
    if (!heading.isEmpty())
        write(QStringLiteral("\n\n") + heading + QStringLiteral(":\n"));
    // A single kind of item needs no sub-headings.
    const bool named = nonEmpty > 1;
    // Kinds are written critical first, then warning, then info, whatever the feed's order; an
    // empty list writes nothing.
    writeSubsection(named ? QStringLiteral("Critical") : QString(), critical, Qt::red);
    writeSubsection(named ? QStringLiteral("Warning") : QString(), warning, Qt::yellow);
    writeSubsection(named ? QStringLiteral("Info") : QString(), info, Qt::green);
}

void ZORUpdateDialog::writeSubsection(const QString& subHeading, const QStringList& list,
                                      const QColor& colour) {
    if (list.isEmpty())
        return;
    setWeight(QFont::Normal);
    setColour(colour);
    if (!subHeading.isEmpty())
        write(QStringLiteral("\n") + subHeading + QStringLiteral(":\n"));
    setColour(Qt::white);
    // One insertion for all items: a feed may list tens of thousands.
    QStringList items;
    items.reserve(list.size());
    for (const QString& item : list)
        items << ZORString::printableText(item);
    write(items.join(QLatin1Char('\n')) + QStringLiteral("\n"));
}

void ZORUpdateDialog::write(const QString& text) {
    // insertText keeps the feed's wording literal: no markup or links are interpreted.
    QTextCursor cursor(m_text->document());
    // A separate cursor at the end appends whatever the user has selected or where the view's own
    // cursor stands.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, m_format);
}

// Only the shared format changes here; text already written keeps the format it was inserted with.
void ZORUpdateDialog::setWeight(int weight) {
    m_format.setFontWeight(weight);
}

void ZORUpdateDialog::setColour(const QColor& colour) {
    m_format.setForeground(colour);
}

} // namespace Hux::Tools
