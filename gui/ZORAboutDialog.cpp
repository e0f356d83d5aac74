#include "gui/ZORAboutDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace Hux::Tools {

namespace {

QLabel* rightAlignedLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only the contact line is a link; every other line shows its text as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ZORAboutDialog::ZORAboutDialog(QWidget* parent, Qt::WindowFlags flags)
    // A dialog with its own window hints gets no close button on X11 unless it asks for one, and this
    // one has no button of its own.
    : QDialog(parent, (flags & Qt::WindowSystemMenuHint) ? flags | Qt::WindowCloseButtonHint : flags),
      m_logoLabel(new QLabel(this)), m_titleLabel(rightAlignedLabel(this)),
      m_versionLabel(rightAlignedLabel(this)), m_contactLabel(rightAlignedLabel(this)),
      m_serialNumberLabel(rightAlignedLabel(this)), m_outerLayout(new QHBoxLayout(this)),
      m_leftLayout(new QVBoxLayout), m_rightLayout(new QVBoxLayout) {
    const QPixmap icon =
        QApplication::windowIcon().pixmap(QSize(s_logoWidth, s_logoHeight), QIcon::Normal, QIcon::Off);
    if (!icon.isNull())
        m_logoLabel->setPixmap(icon);
    m_leftLayout->addWidget(m_logoLabel);

    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setText(QCoreApplication::organizationName() + QLatin1Char('\n') +
                          QCoreApplication::applicationName());

    m_contactLabel->setTextFormat(Qt::RichText);
    m_contactLabel->setOpenExternalLinks(true);
    m_contactLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);

    m_serialNumberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_serialNumberLabel->hide();

    m_rightLayout->addStretch();
    m_rightLayout->addWidget(m_titleLabel);
    m_rightLayout->addWidget(m_versionLabel);
    m_rightLayout->addWidget(m_contactLabel);
    m_rightLayout->addWidget(m_serialNumberLabel);

    m_outerLayout->addLayout(m_leftLayout);
    m_outerLayout->addSpacing(30);
    m_outerLayout->addLayout(m_rightLayout);
    m_outerLayout->setSizeConstraint(QLayout::SetFixedSize);
}

ZORAboutDialog::~ZORAboutDialog() = default;

void ZORAboutDialog::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

void ZORAboutDialog::setVersion(const QString& version) {
    m_version = version;
    m_versionLabel->setText(m_version);
}

void ZORAboutDialog::setContact(const QString& address) {
    // The address goes into markup, so it is escaped; an ordinary address is unchanged by that.
    const QString escaped = address.toHtmlEscaped();
    m_contactLabel->setText(QStringLiteral("Contact: <a href=\"mailto:") + escaped + QStringLiteral("\">") +
                            escaped + QStringLiteral("</a>"));
}

void ZORAboutDialog::setLogo(const QPixmap& logo) {
    m_logoLabel->setPixmap(
        logo.scaled(s_logoWidth, s_logoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ZORAboutDialog::setSerialNumber(const QString& id) {
    m_serialNumberLabel->setText(QStringLiteral("S/N: ") + id);
    m_serialNumberLabel->setVisible(!id.isEmpty());
}

} // namespace Hux::Tools
