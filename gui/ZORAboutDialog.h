#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPixmap;
class QVBoxLayout;

namespace Hux::Tools {

// The product logo beside the organisation, title, version, support contact and the id of the tool's own
// certificate set.
class ZORAboutDialog : public QDialog {
    Q_OBJECT
public:
    ZORAboutDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ZORAboutDialog() override;

    void setTitle(const QString& title);
    void setVersion(const QString& version);
    void setContact(const QString& address);
    void setLogo(const QPixmap& logo);
    // Hidden while the id is empty.
    void setSerialNumber(const QString& id);

    static constexpr int s_logoWidth = 200;
    static constexpr int s_logoHeight = 79;

private:
    QLabel* m_logo;
    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_contact;
    QLabel* m_serialNumber;
    QHBoxLayout* m_layout;
    QVBoxLayout* m_left;
    QVBoxLayout* m_right;
    QString m_versionText;
};

} // namespace Hux::Tools
