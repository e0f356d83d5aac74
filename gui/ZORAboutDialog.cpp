/*
 * Shows an about box with the application's window icon as logo in a left column and, in a right
 * column, the organisation and application name, the version, a mailto contact link and a serial
 * number. The right column's labels are right-aligned and pushed to the bottom by a stretch. The
 * constructor fills the title and logo from QApplication, and the setters later replace a label's
 * content. The fixed size constraint makes the dialog follow each change.
 */
#include "gui/ZORAboutDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace Hux::Tools {

ZORAboutDialog::ZORAboutDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_logo(new QLabel(this)), m_title(new QLabel(this)),
      m_version(new QLabel(this)), m_contact(new QLabel(this)), m_serialNumber(new QLabel(this)),
      m_layout(new QHBoxLayout(this)), m_left(new QVBoxLayout()), m_right(new QVBoxLayout()) {
    setWindowTitle(QCoreApplication::applicationName());

    m_logo->setScaledContents(false);
    // The icon is requested at the logo size. With no window icon set, the pixmap is null and the
    // label stays empty until setLogo.
    const QPixmap icon = QApplication::windowIcon().pixmap(QSize(s_logoWidth, s_logoHeight));
    if (!icon.isNull())
        m_logo->setPixmap(icon);
    m_left->addWidget(m_logo);

    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    m_title->setText(QCoreApplication::organizationName() + '\n' + QCoreApplication::applicationName());
    m_contact->setTextFormat(Qt::RichText);
    m_contact->setOpenExternalLinks(true);
    m_contact->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
    // The id comes from files on disk: never markup.
    m_serialNumber->setTextFormat(Qt::PlainText);
    m_serialNumber->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Stays hidden until setSerialNumber receives a non-empty id.
    m_serialNumber->hide();
    m_title->setTextFormat(Qt::PlainText);
    m_version->setTextFormat(Qt::PlainText);

    m_right->addStretch();
    for (QLabel* label : {m_title, m_version, m_contact, m_serialNumber})
        m_right->addWidget(label, 0, Qt::AlignRight);

    m_layout->addLayout(m_left);
    m_layout->addSpacing(30);
    m_layout->addLayout(m_right);
    // The dialog takes the layout's size hint after every change and cannot be resized by the
    // user.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
}

ZORAboutDialog::~ZORAboutDialog() = default;

void ZORAboutDialog::setTitle(const QString& title) {
    m_title->setText(title);
}

void ZORAboutDialog::setVersion(const QString& version) {
    m_versionText = version;
    m_version->setText(version);
}

void ZORAboutDialog::setContact(const QString& address) {
    m_contact->setText(QStringLiteral("Contact: <a href=\"mailto:") + address + QStringLiteral("\">") +
                       address + QStringLiteral("</a>"));
}

void ZORAboutDialog::setLogo(const QPixmap& logo) {
    // Fits within 200 by 79 keeping the aspect ratio, so a 400 by 100 image becomes 200 by 50.
    m_logo->setPixmap(
        logo.scaled(QSize(s_logoWidth, s_logoHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ZORAboutDialog::setSerialNumber(const QString& id) {
    m_serialNumber->setText(QStringLiteral("S/N: ") + id);
    m_serialNumber->setVisible(!id.isEmpty());
}

} // namespace Hux::Tools
